#include "FrameAhead.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "FrameAheadShared.h"
#include "movira.h"

using namespace frameahead;

namespace {

std::atomic<std::size_t> s_bytesAlive{0};

// Frame memory. Large frames are mapped on their own, so that a dropped
// frame goes back to the system at once (the heap would keep it). They are
// not offered for huge pages: as the cache grows, the kernel at times has
// to compact memory or reach for memory a virtual machine's host has not
// backed yet to find them, and a 1080p frame's first touch then took 33
// ms against 3 ms in 4 KiB pages; in paired runs of the player, the clip
// was decoded sooner in 4 KiB pages. Smaller frames come from the heap.
constexpr std::size_t kOwnMapping = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

struct FrameFree {
    std::size_t mapped = 0;  // the mapping's length; 0 for heap memory
    void operator()(uint8_t* p) const {
        if (mapped)
            munmap(p, mapped);
        else
            delete[] p;
    }
};
using FrameBuffer = std::unique_ptr<uint8_t[], FrameFree>;

// The memory one frame of `bytes` takes.
std::size_t FrameFootprint(std::size_t bytes) {
    return bytes < kOwnMapping ? bytes : (bytes + kPage - 1) / kPage * kPage;
}

// Null when there is no memory for it.
FrameBuffer AllocateFrame(std::size_t bytes) {
    if (bytes >= kOwnMapping) {
        const std::size_t length = FrameFootprint(bytes);
        void* area =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) return FrameBuffer(static_cast<uint8_t*>(area), FrameFree{length});
    }
    return FrameBuffer(new (std::nothrow) uint8_t[bytes], FrameFree{0});
}

// Frames are counted from when they are kept while alive, wherever their
// last holder is.
FrameAhead::Pixels Adopt(FrameBuffer pixels, std::size_t bytes) {
    s_bytesAlive += bytes;
    const FrameFree release = pixels.get_deleter();
    return FrameAhead::Pixels(pixels.release(), [bytes, release](const uint8_t* p) {
        release(const_cast<uint8_t*>(p));
        s_bytesAlive -= bytes;
    });
}

}  // namespace

void FrameAhead::Shared::Keep(uint32_t n, Pixels pixels) {
    if (state[n] == kReady) return;
    if (frames.size() >= budgetFrames) {
        if (rank[n] == kUnranked) return;  // nothing is dropped for a frame no one wants
        // The victim: unwanted and farthest from the playhead first, then
        // the wanted frame due last.
        auto victim = frames.end();
        uint64_t worst = 0;
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            const uint32_t f = it->first;
            const uint32_t distance = f > anchor ? f - anchor : anchor - f;
            const uint64_t score = rank[f] == kUnranked
                                       ? (uint64_t{1} << 33) + distance
                                       : uint64_t{rank[f]};
            if (victim == frames.end() || score > worst) {
                worst = score;
                victim = it;
            }
        }
        if (victim == frames.end() || (worst < (uint64_t{1} << 33) && worst <= rank[n])) {
            skip[n] = 1;
            return;
        }
        state[victim->first] = kMissing;
        frames.erase(victim);
    }
    frames.emplace(n, std::move(pixels));
    state[n] = kReady;
}

namespace {

using Shared = FrameAhead::Shared;
using Pixels = FrameAhead::Pixels;

// Frames ahead of the handle up to which the worker decodes on frame by
// frame (keeping every one) rather than asking for the wished frame
// straight away. Farther targets go to Movira in one call: it knows the
// group structure and itself decodes on or seeks, whichever is cheaper,
// without converting and copying the frames in between.
constexpr uint32_t kStepAhead = 8;
// Going backwards, the worker decodes a run of up to this many frames up to
// the wished one in order: one seek for all of them. Not longer, even in
// steady backward play through a long group of pictures: the run's top
// frames, which fall due first, come last, and a whole group's run left
// the picture standing for up to 1.9 s on a 2-core machine.
constexpr uint32_t kBackwardRun = 90;
// Up to this many frames ahead (a long group of pictures), the worker
// decodes on frame by frame when the budget has room for every frame on
// the way: Movira would mostly decode them anyway, and they are kept.
constexpr uint32_t kDecodeOnReach = 250;
// Wishes this close in a rising list are one run played forwards.
constexpr uint32_t kRunGap = 4;
// A run played forwards out of reach is entered this many wishes after its
// first one: by the time that frame is decoded the playhead has moved on.
constexpr std::size_t kAimAhead = 30;

// Wishes spread wider than this are scattered (jumps all over the clip):
// each would cost a seek that serves only a few frames.
constexpr uint32_t kPlaceSpan = 256;

}  // namespace

// What the worker does next: decode `frame`, or nothing. Decided from the
// wishes and what is kept alone, never from timings.
//
// While the budget has room for frames no one asked for, decoding the clip
// in order keeps every frame decoded, at the decoder's full speed; a seek
// decodes from the key frame on and keeps one. So scattered wishes (a jump
// every beat, many keyframes) do not pull the worker away from decoding on:
// it soon has every frame. Wishes in one place (playing on, backwards, a
// scratch) are served first, and every wish is once there is no more room.
std::optional<uint32_t> FrameAhead::Shared::Next(uint32_t pos) const {
    const Shared& s = *this;
    const uint32_t n = s.frameCount;
    std::optional<uint32_t> fill;  // the next frame no one asked for, onwards from the handle
    if (s.frames.size() < s.budgetFrames) {
        for (uint32_t k = 1; k <= n && !fill; ++k) {
            const uint32_t f = static_cast<uint32_t>((uint64_t{pos} + k) % n);
            if (s.Missing(f) && s.rank[f] == kUnranked) fill = f;
        }
    }
    for (const std::vector<uint32_t>* list : {&s.coming, &s.around}) {
        // Counted within the clip, not across its end: a clip decoded
        // slower than it plays (a 4K picture) does best decoding on in
        // order while it loops, so a loop's last and first frames count as
        // scattered. Played on at the end, the first ones still come by
        // decoding on (below).
        bool scattered = false;
        uint32_t turn = 0;  // where the curve turns upwards, if it does
        if (!list->empty()) {
            const auto [low, high] = std::minmax_element(list->begin(), list->end());
            scattered = fill && *high - *low > kPlaceSpan;
            if (low + 1 != list->end()) turn = *low;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            const uint32_t f = (*list)[i];
            if (!s.Missing(f)) continue;
            // Going backwards: decode a run up to f in order, which costs
            // one seek for all of them; short enough that f comes soon.
            bool backwards = false;
            for (std::size_t j = i + 1; j < list->size() && j <= i + 4; ++j)
                backwards = backwards || (*list)[j] < f;
            uint32_t start = f;
            // Not below where the curve turns upwards (a scratch): frames
            // there are decoded for no one, and may cost a seek into the
            // group before. Played on downwards past the wishes' end, the
            // run goes on below it: those frames fall due next.
            if (backwards) {
                while (start > turn && f - start < kBackwardRun && s.Missing(start - 1)) --start;
                // Begun inside a group, a run first decodes that group from
                // its key frame up to the run's start, keeping none of those
                // frames, and the frames due first come after all of them.
                // It begins at the lowest group start within it instead:
                // short groups are still taken several to a run, and the
                // frames below follow in the next run, from the decode they
                // needed anyway.
                const auto group =
                    std::lower_bound(s.groupStarts.begin(), s.groupStarts.end(), start);
                if (group != s.groupStarts.end() && *group <= f) start = *group;
            }
            // Within the run, or just short of f (across the end of the
            // clip too, when it is played on in a loop): decode on. (Asking
            // for the run's start again would decode nothing new when the
            // budget had no room for it.)
            const uint32_t ahead = (f + n - pos) % n;
            if ((pos < f && pos >= start) || (ahead != 0 && ahead <= kStepAhead))
                return (pos + 1) % n;
            // Within reach, with room for every frame on the way.
            if (pos < f && f - pos <= kDecodeOnReach &&
                s.frames.size() + (f - pos) <= s.budgetFrames)
                return pos + 1;
            // Played forwards from f on: the last wish of the run, and the
            // one kAimAhead wishes on.
            std::size_t end = i;
            std::size_t aim = i;
            while (end + 1 < list->size() && (*list)[end + 1] > (*list)[end] &&
                   (*list)[end + 1] - (*list)[end] <= kRunGap) {
                ++end;
                // Keyframes are not played through: their frames are
                // wanted from the first on.
                if (end - i <= kAimAhead && list == &s.coming) aim = end;
            }
            // The handle is already further along the run: going back for
            // f would cost a seek; decoding on keeps ahead of the playhead.
            if (f < pos && pos < (*list)[end]) return pos + 1;
            if (scattered) continue;
            if (start != f) return start;
            while (aim > i && !s.Missing((*list)[aim])) --aim;
            return (*list)[aim];
        }
    }
    return fill;
}

namespace {

// Decoding ahead gives way to the GUI thread whenever both want a core: a
// tick must never wait behind a decode. The decoder's own threads are made
// by the thread that opens the handle and inherit this.
constexpr int kWorkerNiceness = 10;

// Opens the worker's own handle on path, on the worker's thread (Movira
// lets opens and closes of different videos run at once), and checks that
// it is the caller's video: another file may have taken the path's place
// since the caller opened it. Null when it is not, or when stopped.
void* OpenOwn(Shared& s, const std::wstring& path, unsigned width) {
    void* own = qlOpen(path.c_str());
    if (!own) return nullptr;
    bool same = qlGetFrameCount(own) == s.frameCount && qlGetFrameByteSize(own) == s.frameBytes &&
                qlGetWidth(own) == width;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto first = s.frames.find(0);
        same = same && !s.stop && first != s.frames.end() &&
               std::memcmp(qlGetFrame(own), first->second.get(), s.frameBytes) == 0;
    }
    if (same) return own;
    qlClose(own);
    return nullptr;
}

// Where the handle's decode stretches begin, ascending: one question per
// group, from the last frame down.
std::vector<uint32_t> GroupStarts(void* video, uint32_t count) {
    std::vector<uint32_t> starts;
    for (uint32_t f = count; f > 0;) {
        f = qlGetGroupStart(video, f - 1);
        starts.push_back(f);
    }
    std::reverse(starts.begin(), starts.end());
    return starts;
}

void RunWorker(std::shared_ptr<Shared> s, std::wstring path, unsigned width) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) + kWorkerNiceness);
    void* video = OpenOwn(*s, path, width);
    if (!video) {
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->failed = true;
            s->idle = true;
        }
        s->ended = true;
        return;
    }
    {
        std::vector<uint32_t> starts = GroupStarts(video, s->frameCount);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->groupStarts = std::move(starts);
    }
    const std::size_t bytes = s->frameBytes;
    uint32_t pos = 0;  // the frame the handle was last asked for (frame 0 at open)

    for (;;) {
        uint32_t frame = 0;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            std::optional<uint32_t> next;
            while (!s->stop && !(next = s->Next(pos))) {
                s->idle = true;
                s->wake.wait(lock);
            }
            if (s->stop) break;
            s->idle = false;
            frame = *next;
        }
        pos = frame;
        ++s->moves;
        // Decoded straight into memory of its own before the lock is taken
        // (a tick may be waiting for it); counted only once kept, so that a
        // stop frees every counted frame at once even while a decode is
        // under way.
        FrameBuffer copy = AllocateFrame(bytes);
        const bool decoded = copy && qlCopyFrame(video, frame, copy.get()) != 0;
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stop) break;
        if (decoded)
            s->Keep(frame, Adopt(std::move(copy), bytes));
        else if (!copy)
            s->skip[frame] = 1;  // no memory for it now; asked for again with the next wishes
        else
            s->state[frame] = kFailed;
    }
    qlClose(video);
    s->ended = true;
}

// The workers of destroyed FrameAheads, until they end.
struct Retired {
    std::thread worker;
    std::shared_ptr<Shared> shared;
};

class RetiredList {
public:
    ~RetiredList() { Reap(true); }
    void Add(Retired r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back(std::move(r));
    }
    void Reap(bool wait) {
        std::vector<Retired> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_list.begin(); it != m_list.end();) {
                if (wait || it->shared->ended) {
                    done.push_back(std::move(*it));
                    it = m_list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Retired& r : done) r.worker.join();
    }

private:
    std::mutex m_mutex;
    std::vector<Retired> m_list;
};

// Made on first use, after the first qlOpen, so that it goes before Movira's
// own process-wide state at exit.
RetiredList& Retirees() {
    static RetiredList list;
    return list;
}

}  // namespace

std::unique_ptr<FrameAhead> FrameAhead::Start(const wchar_t* path, void* video,
                                              std::size_t budgetBytes) {
    if (!path || !video) return nullptr;
    const uint32_t count = qlGetFrameCount(video);
    const std::size_t bytes = qlGetFrameByteSize(video);
    const uint8_t* frame0 = qlGetFrame(video);
    if (count == 0 || bytes == 0 || !frame0) return nullptr;
    Retirees();

    std::unique_ptr<FrameAhead> ahead(new FrameAhead);
    ahead->m_frameCount = count;
    ahead->m_frameBytes = bytes;
    ahead->m_width = qlGetWidth(video);
    ahead->m_height = qlGetHeight(video);

    auto s = std::make_shared<Shared>();
    s->frameCount = count;
    s->frameBytes = bytes;
    s->budgetFrames = std::max<std::size_t>(2, budgetBytes / FrameFootprint(bytes));
    s->state.assign(count, kMissing);
    s->rank.assign(count, kUnranked);
    s->skip.assign(count, 0);
    FrameBuffer firstCopy = AllocateFrame(bytes);
    if (!firstCopy) return nullptr;
    std::memcpy(firstCopy.get(), frame0, bytes);
    Pixels first = Adopt(std::move(firstCopy), bytes);
    s->frames.emplace(0, first);
    s->state[0] = kReady;
    ahead->m_shown = std::move(first);
    ahead->m_shared = s;
    ahead->m_worker = std::thread(RunWorker, s, std::wstring(path), ahead->m_width);
    return ahead;
}

FrameAhead::~FrameAhead() {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->frames.clear();
    }
    m_shared->wake.notify_all();
    m_shown.reset();
    m_picked.reset();
    Retirees().Add({std::move(m_worker), m_shared});
    ReapRetired(false);
}

void FrameAhead::Shared::SetWishes(const std::vector<uint32_t>& newComing,
                                   const std::vector<uint32_t>& newAround) {
    for (uint32_t f : coming) rank[f] = kUnranked;
    for (uint32_t f : around) rank[f] = kUnranked;
    coming.clear();
    around.clear();
    uint32_t next = 0;
    const auto take = [&](const std::vector<uint32_t>& from, std::vector<uint32_t>& into) {
        for (uint32_t f : from) {
            if (f >= frameCount || rank[f] != kUnranked) continue;
            rank[f] = next++;
            into.push_back(f);
        }
    };
    take(newComing, coming);
    take(newAround, around);
    if (!coming.empty()) anchor = coming.front();
    std::fill(skip.begin(), skip.end(), 0);
    idle = false;
}

void FrameAhead::Want(const std::vector<uint32_t>& coming, const std::vector<uint32_t>& around) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->SetWishes(coming, around);
    }
    m_shared->wake.notify_all();
}

uint32_t FrameAhead::Pick(uint32_t due) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto& frames = m_shared->frames;
    auto it = frames.lower_bound(due);
    if (it == frames.end() || it->first != due) {
        auto below = it == frames.begin() ? frames.end() : std::prev(it);
        if (it == frames.end() ||
            (below != frames.end() && due - below->first <= it->first - due))
            it = below;
    }
    if (it == frames.end()) {  // nothing kept: the picture holds
        m_picked = m_shown;
        m_pickedFrame = m_shownFrame;
    } else {
        m_picked = it->second;
        m_pickedFrame = it->first;
    }
    return m_pickedFrame;
}

void FrameAhead::ShowPicked() {
    if (!m_picked) return;
    m_shown = m_picked;
    m_shownFrame = m_pickedFrame;
}

uint32_t FrameAhead::Show(uint32_t due) {
    Pick(due);
    ShowPicked();
    return m_shownFrame;
}

bool FrameAhead::IsReady(uint32_t frame) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return frame < m_frameCount && m_shared->state[frame] == kReady;
}

FrameAhead::Pixels FrameAhead::Frame(uint32_t frame) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto it = m_shared->frames.find(frame);
    return it == m_shared->frames.end() ? nullptr : it->second;
}

std::size_t FrameAhead::ReadyCount() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->frames.size();
}

bool FrameAhead::Failed() const { return m_shared->failed; }

bool FrameAhead::IsIdle() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->idle;
}

std::size_t FrameAhead::BudgetFrames() const { return m_shared->budgetFrames; }

std::size_t FrameAhead::Moves() const { return m_shared->moves; }

std::size_t FrameAhead::BytesAlive() { return s_bytesAlive; }

void FrameAhead::ReapRetired(bool wait) { Retirees().Reap(wait); }

std::size_t FrameAhead::MemoryBudget(double share) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    uint64_t totalKiB = 0;
    uint64_t availableKiB = 0;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemTotal:") totalKiB = value;
        if (key == "MemAvailable:") availableKiB = value;
    }
    const double wanted = static_cast<double>(totalKiB) * 1024.0 * std::max(share, 0.0);
    const uint64_t reserve = uint64_t{512} << 20;
    const uint64_t available = availableKiB * 1024;
    const double cap = available > reserve ? static_cast<double>(available - reserve) : 0.0;
    return static_cast<std::size_t>(std::min(wanted, cap));
}
