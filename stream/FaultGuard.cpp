/*
 * Keeps a table of mapped address ranges that a SIGBUS handler searches when a memory access
 * fails. The first registration installs the handler; a registration then claims a free slot and
 * publishes its range there. On a match the handler maps private memory over the rest of the range
 * and counts the fault in the slot, where faulted() finds it. Handler and owners share only
 * atomics, so the order of the stores matters.
 */
#include "FaultGuard.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vantel {

namespace {

// begin is the gate: the handler skips a slot while it is 0, so it is set last and cleared first.
// taken only settles which registration owns the slot; the handler does not read it.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};  // 0: not (yet) registered
    std::atomic<uintptr_t> end{0};
    std::atomic<uint32_t> faults{0};
};
// An atomic built on a hidden lock could deadlock in the handler if the fault interrupted the
// lock's holder.
static_assert(std::atomic<uintptr_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

Slot s_slots[GuardedMapping::kSlots];
std::atomic<int> s_slotsUsed{0};  // slots at or past this index were never taken
uintptr_t s_pageSize = 4096;
struct sigaction s_previous {};
bool s_installed = false;
std::once_flag s_installOnce;

void passOn(int sig, siginfo_t* info, void* context) {
    // The flag tells which of the two handler forms was installed, and so which arguments it
    // expects.
    if ((s_previous.sa_flags & SA_SIGINFO) && s_previous.sa_sigaction != nullptr) {
        s_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(sig);
        return;
    }
    // The default action: restored, a fault happens again on return and
    // ends the process as it would have without us; a sent signal is
    // raised again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void onBusError(int sig, siginfo_t* info, void* context) {
    // mmap may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    // A positive code marks a fault raised by the kernel; a signal sent by a process carries no
    // fault address to look up.
    if (info != nullptr && info->si_code > 0) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
        const int used = s_slotsUsed.load(std::memory_order_acquire);
        for (int i = 0; i < used; ++i) {
            Slot& slot = s_slots[i];
            const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
            if (begin == 0 || address < begin) continue;
            const uintptr_t end = slot.end.load(std::memory_order_acquire);
            if (address >= end) continue;
            // With 4096-byte pages, a range 0x10000 to 0x13800 and a fault at 0x11234, from is
            // 0x11000 and to is 0x14000: three pages are replaced and the first keeps its shared
            // contents.
            const uintptr_t from = address & ~(s_pageSize - 1);
            const uintptr_t to = (end + s_pageSize - 1) & ~(s_pageSize - 1);
            void* patched = mmap(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE,
                                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (patched != MAP_FAILED) {
                slot.faults.fetch_add(1, std::memory_order_release);
                errno = savedErrno;
                return;
            }
            // The page could not be replaced, so returning would only fault again; the signal is
            // passed on instead.
            break;
        }
    }
    errno = savedErrno;
    passOn(sig, info, context);
}

void install() {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) s_pageSize = uintptr_t(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // SA_NODEFER leaves SIGBUS unblocked in the handler, so the raise in passOn takes effect at
    // once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    s_installed = sigaction(SIGBUS, &action, &s_previous) == 0;
}

}  // namespace

GuardedMapping::GuardedMapping(void* base, size_t size) {
    std::call_once(s_installOnce, install);
    if (!s_installed || base == nullptr || size == 0) return;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!s_slots[i].taken.compare_exchange_strong(expected, true)) continue;
        int used = s_slotsUsed.load();
        // Raises the mark to i + 1 but never lowers it: a failed exchange reloads used, and the
        // loop ends if another thread has gone further. This precedes the store to begin, so the
        // handler's search reaches the slot.
        while (used < i + 1 && !s_slotsUsed.compare_exchange_weak(used, i + 1)) {
        }
        Slot& slot = s_slots[i];
        slot.faults.store(0, std::memory_order_relaxed);
        slot.end.store(reinterpret_cast<uintptr_t>(base) + size, std::memory_order_relaxed);
        // The release store publishes the relaxed ones above: a handler that sees this begin also
        // sees its end.
        slot.begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        m_slot = i;
        return;
    }
}

GuardedMapping::~GuardedMapping() { release(); }

GuardedMapping::GuardedMapping(GuardedMapping&& other) noexcept : m_slot(other.m_slot) {
    // Leaves the source without a slot, so its destructor does not release the one moved here.
    other.m_slot = -1;
}

GuardedMapping& GuardedMapping::operator=(GuardedMapping&& other) noexcept {
    if (this != &other) {
        release();
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

void GuardedMapping::release() {
    if (m_slot < 0) return;
    Slot& slot = s_slots[m_slot];
    // Unregistered before the owner unmaps: the handler never patches an
    // address range that may be given to another mapping.
    slot.begin.store(0, std::memory_order_release);
    slot.end.store(0, std::memory_order_release);
    // Given back last, so a new owner cannot fill the slot while its old range is still being
    // cleared.
    slot.taken.store(false, std::memory_order_release);
    m_slot = -1;
}

bool GuardedMapping::faulted() const {
    return m_slot >= 0 && s_slots[m_slot].faults.load(std::memory_order_acquire) != 0;
}

}  // namespace vantel
