#include "SharedMemoryBlock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <thread>

namespace vantel {

namespace bip = boost::interprocess;

namespace {

constexpr off_t kSenderByte = 0;
constexpr off_t kReceiverByte = 1;
constexpr off_t kGuardByte = 2;

struct flock oneByte(short type, off_t start) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    return fl;
}

bool tryLockByte(int fd, short type, off_t start) {
    struct flock fl = oneByte(type, start);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void releaseByte(int fd, off_t start) {
    struct flock fl = oneByte(F_UNLCK, start);
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Whether another open of the object holds a lock that conflicts with one
// of this type. When the question cannot be asked, the answer is yes: a
// living peer is never taken for dead.
bool heldElsewhere(int fd, short type, off_t start) {
    struct flock fl = oneByte(type, start);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

bool sameFile(int fd, const std::string& name) {
    const int other = ::shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat a {};
    struct stat b {};
    const bool same = ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    ::close(other);
    return same;
}

// A name whose sender died is removed so that a new sender can create it. The
// sender mark is taken before the name is removed: of several senders racing
// for the same stale name only one removes it, and a sender that has just
// created the name (and not yet marked it) finds out and gives way.
// Returns why the name stays taken when it is not removed.
std::string removeIfAbandoned(const std::string& name) {
    try {
        bip::shared_memory_object old(bip::open_only, name.c_str(), bip::read_write);
        const int fd = old.get_mapping_handle().handle;
        if (!tryLockByte(fd, F_WRLCK, kSenderByte)) return "another sender is sending on it";
        if (sameFile(fd, name)) bip::shared_memory_object::remove(name.c_str());
        return "another sender took it over";
    } catch (const std::exception& e) {
        // Gone already (the next create tells), or not ours to open.
        return std::string("its name is taken by something that cannot be opened (") + e.what() +
               ")";
    } catch (...) {
        return "its name is taken by something that cannot be opened";
    }
}

bool reservePages(int fd, size_t size) {
    int error;
    do {
        error = ::posix_fallocate(fd, 0, off_t(size));
    } while (error == EINTR);
    return error == 0;
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

SharedMemoryBlock::SharedMemoryBlock(Key, std::string name, bip::shared_memory_object object)
    : m_name(std::move(name)), m_object(std::move(object)) {}

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::create(const std::string& name, size_t size,
                                                             std::string* why) {
    std::string reason;
    // Sets why and gives null.
    const auto fail = [&](std::string text) -> std::unique_ptr<SharedMemoryBlock> {
        if (why) *why = std::move(text);
        return nullptr;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            bip::permissions ownerOnly;
            ownerOnly.set_permissions(0600);
            bip::shared_memory_object object(bip::create_only, name.c_str(), bip::read_write,
                                             ownerOnly);
            auto block = std::make_unique<SharedMemoryBlock>(Key{}, name, std::move(object));
            if (!tryLockByte(block->fd(), F_WRLCK, kSenderByte) || !block->stillNamesThisObject())
                return fail("another sender took it over");
            block->m_isSender = true;
            block->m_object.truncate(bip::offset_t(size));
            // tmpfs gives pages only when they are first written: without
            // reserving them now, a full /dev/shm would kill this process
            // with SIGBUS at its first copy. Failing here instead drops the
            // frame, and the destructor removes the name again.
            if (!reservePages(block->fd(), size))
                return fail("no room for its " + std::to_string(size) + " bytes in shared memory");
            if (!block->map() || block->m_size != size) return fail("it cannot be mapped");
            return block;
        } catch (const bip::interprocess_exception& e) {
            if (e.get_error_code() != bip::already_exists_error) return fail(e.what());
            if (attempt > 0) return fail(reason);
        } catch (const std::exception& e) {
            return fail(e.what());
        } catch (...) {
            return fail("it cannot be made");
        }
        reason = removeIfAbandoned(name);
    }
    return fail(reason);
}

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::open(const std::string& name) {
    try {
        bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
        auto block = std::make_unique<SharedMemoryBlock>(Key{}, name, std::move(object));
        if (!block->map() || !block->view().holdsHeader()) return nullptr;
        if (!tryLockByte(block->fd(), F_RDLCK, kReceiverByte)) return nullptr;
        return block;
    } catch (...) {
        return nullptr;
    }
}

SharedMemoryBlock::~SharedMemoryBlock() { leave(); }

void SharedMemoryBlock::leave() {
    if (!m_isSender) return;
    // Still holding the sender mark, so no other sender can have replaced the
    // name unless it was lost already; then it is not ours to remove.
    if (stillNamesThisObject()) {
        try {
            bip::shared_memory_object::remove(m_name.c_str());
        } catch (...) {
        }
    }
    releaseByte(fd(), kSenderByte);
    m_isSender = false;
}

bool SharedMemoryBlock::map() {
    m_region = bip::mapped_region(m_object, bip::read_write);
    m_base = static_cast<uint8_t*>(m_region.get_address());
    m_size = m_region.get_size();
    if (m_base == nullptr) return false;
    // Guarded before the first access: the peer may shrink it at any time.
    m_guard = GuardedMapping(m_base, m_size);
    return m_guard.valid();
}

bool SharedMemoryBlock::isWhole() const {
    struct stat st {};
    return !faulted() && ::fstat(fd(), &st) == 0 && st.st_size >= 0 &&
           uint64_t(st.st_size) >= uint64_t(m_size);
}

int SharedMemoryBlock::fd() const { return m_object.get_mapping_handle().handle; }

bool SharedMemoryBlock::stillNamesThisObject() const { return sameFile(fd(), m_name); }

bool SharedMemoryBlock::lock() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Waiting for the guard: a peer of ours holds it, and it is alive (the
    // kernel drops the guard of one that dies). Bounded; after a wait that
    // ran out, single tries until the lock is had again.
    const auto deadline = start + (m_isStalled ? std::chrono::milliseconds(0) : kLockBound);
    auto word = view().lockWord();
    // Holds last microseconds (flags and indices only), so retrying on the
    // spot for a moment nearly always succeeds; only then the 1 ms sleeps
    // between tries. (Yielding instead would hand the processor to whatever
    // else runs, for a whole time slice.)
    const auto spinEnd = start + (m_isStalled ? std::chrono::microseconds(0) : kSpinBound);
    bool guarded = false;
    Clock::time_point wordHeldSince{};
    for (;;) {
        if (!guarded) guarded = tryLockByte(fd(), F_WRLCK, kGuardByte);
        if (guarded) {
            uint32_t expected = 0;
            if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
                m_isStalled = false;
                return true;
            }
            // Set while the guard is ours: a peer that takes the word alone
            // holds it (wait for it), or a holder died with it (take it
            // over). The two look the same, so the word is taken over only
            // once it was seen set at every try for kLockBound, within this
            // one wait. The guard stays held meanwhile, so no peer of ours
            // takes the word in between.
            const auto now = Clock::now();
            if (wordHeldSince == Clock::time_point{}) wordHeldSince = now;
            if (now - wordHeldSince >= kLockBound) {
                word.exchange(1, std::memory_order_acquire);
                m_isStalled = false;
                return true;
            }
        } else if (Clock::now() >= deadline) {
            m_isStalled = true;
            return false;
        }
        if (Clock::now() < spinEnd)
            cpuRelax();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SharedMemoryBlock::unlock() {
    view().lockWord().store(0, std::memory_order_release);
    releaseByte(fd(), kGuardByte);
}

// Not FUTEX_PRIVATE: sender and receiver are different processes mapping the
// same object.
void SharedMemoryBlock::waitOnWord(uint32_t* word, uint32_t expected,
                                   std::chrono::microseconds timeout) {
    const auto us = timeout.count();
    struct timespec ts {};
    ts.tv_sec = time_t(us / 1000000);
    ts.tv_nsec = long(us % 1000000) * 1000;
    ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void SharedMemoryBlock::wakeWord(uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool SharedMemoryBlock::isSenderAlive() const { return heldElsewhere(fd(), F_RDLCK, kSenderByte); }

bool SharedMemoryBlock::areReceiversAlive() const {
    return heldElsewhere(fd(), F_WRLCK, kReceiverByte);
}

}  // namespace vantel
