// The decode-ahead worker: what it decodes next, and how a decoded frame
// is kept within the budget.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "FrameAheadShared.h"
#include "movira.hpp"

using namespace frameahead;

uint64_t FrameAhead::Shared::DropScore(uint32_t f) const {
    const uint32_t distance = f > anchor ? f - anchor : anchor - f;
    return rank[f] == kUnranked ? kUnwantedScore + distance : uint64_t{rank[f]};
}

std::map<uint32_t, Kept>::iterator FrameAhead::Shared::LeastWanted(uint64_t* score) {
    auto victim = frames.end();
    uint64_t worst = 0;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        const uint64_t s = DropScore(it->first);
        if (victim == frames.end() || s > worst) {
            worst = s;
            victim = it;
        }
    }
    if (score) *score = worst;
    return victim;
}

bool FrameAhead::Shared::Keep(uint32_t n, Kept kept) {
    if (state[n] == kReady) return false;
    if (windowOnly && !InWindow(n)) return false;  // wished once, and passed since
    if (frames.size() >= budgetFrames) {
        if (rank[n] == kUnranked) return false;  // nothing is dropped for a frame no one wants
        uint64_t worst = 0;
        const auto victim = LeastWanted(&worst);
        if (victim == frames.end() || (worst < kUnwantedScore && worst <= rank[n])) {
            skip[n] = 1;
            return false;
        }
        state[victim->first] = kMissing;
        // Held nowhere else (not being shown or expanded): decoded into
        // again rather than given back.
        Kept& dropped = victim->second;
        if (dropped.isCompact && dropped.pixels.use_count() == 1)
            AddSpare(std::move(dropped.pixels));
        frames.erase(victim);
    }
    framememory::Count(kept.pixels, true);
    frames.emplace(n, std::move(kept));
    state[n] = kReady;
    return true;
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
    if (s.frames.size() < s.budgetFrames && !s.windowOnly) {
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
// since the caller opened it. Empty when it is not, or when stopped.
movira::Video OpenOwn(Shared& s, const std::wstring& path, unsigned width) {
    movira::Video owner = movira::Video::open(path.c_str());
    void* const own = owner.get();
    if (!own) return {};
    bool same = qlGetFrameCount(own) == s.frameCount && qlGetFrameByteSize(own) == s.frameBytes &&
                qlGetWidth(own) == width &&
                (s.compactBytes == 0 || qlGetCompactByteSize(own) == s.compactBytes);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto first = s.frames.find(0);  // the caller's frame 0, a bitmap
        same = same && !s.stop && first != s.frames.end() &&
               std::memcmp(qlGetFrame(own), first->second.pixels.get(), s.frameBytes) == 0;
    }
    if (!same) owner.reset();
    return owner;
}

}  // namespace

bool frameahead::IsIntraOnly(void* video) {
    // A sample spread over the clip, its first and last frames among them:
    // an index answers each at once, and a clip with groups of pictures
    // shows them at nearly every sampled frame.
    constexpr uint32_t kSamples = 64;
    const uint32_t count = qlGetFrameCount(video);
    if (count < 2) return false;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const uint32_t f = static_cast<uint32_t>(uint64_t{count - 1} * i / (kSamples - 1));
        if (qlGetGroupStart(video, f) != f) return false;
    }
    return true;
}

namespace {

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

struct Decoded {
    Kept kept;  // no pixels: not decoded
    bool noMemory = false;
    Pixels unused;  // a compact buffer the frame did not go into
};

// Frame `frame` from the handle: in the compact form into `buffer` (or new
// memory) when frames are kept so, else, or when it has no compact form,
// as a bitmap.
Decoded Decode(const Shared& s, void* video, uint32_t frame, Pixels buffer) {
    Decoded d;
    if (s.compactBytes) {
        if (!buffer) buffer = framememory::Allocate(s.compactBytes);
        if (!buffer) {
            d.noMemory = true;
            return d;
        }
        const int made = qlCopyCompactFrame(video, frame, framememory::Writable(buffer));
        if (made == 1) {
            d.kept = {std::move(buffer), true};
            return d;
        }
        d.unused = std::move(buffer);
        if (made == 0) return d;
    }
    Pixels bitmap = framememory::Allocate(s.frameBytes);
    if (!bitmap)
        d.noMemory = true;
    else if (qlCopyFrame(video, frame, framememory::Writable(bitmap)) != 0)
        d.kept = {std::move(bitmap), false};
    return d;
}

}  // namespace

void frameahead::LowerThisThread(int niceness) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) + niceness);
}

void frameahead::RunWorker(std::shared_ptr<FrameAhead::Shared> s, std::wstring path,
                           unsigned width) {
    LowerThisThread(kWorkerNiceness);
    movira::Video owner = OpenOwn(*s, path, width);
    void* const video = owner.get();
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
        const std::size_t kept =
            framememory::Footprint(s->compactBytes ? s->compactBytes : s->frameBytes);
        const bool windowOnly =
            uint64_t{s->frameCount} * kept > kWholeIntraBytes && IsIntraOnly(video);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->groupStarts = std::move(starts);
        s->windowOnly = windowOnly;
        s->windowFrames = std::max<std::size_t>(2, kWindowBytes / kept);
    }
    uint32_t pos = 0;  // the frame the handle was last asked for (frame 0 at open)

    for (;;) {
        uint32_t frame = 0;
        Pixels buffer;  // a spare compact buffer, when there is one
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
            if (s->compactBytes) buffer = s->TakeSpare();
        }
        pos = frame;
        ++s->moves;
        // Decoded straight into memory of its own before the lock is taken
        // (a tick may be waiting for it); counted as kept only once kept,
        // so that a stop frees every kept frame at once even while a
        // decode is under way.
        Decoded decoded = Decode(*s, video, frame, std::move(buffer));
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stop) break;
        if (decoded.kept.pixels) {
            Pixels pixels = std::move(decoded.kept.pixels);
            if (!s->Keep(frame, {pixels, decoded.kept.isCompact}) && decoded.kept.isCompact)
                decoded.unused = std::move(pixels);  // not kept: decoded into again
        } else if (decoded.noMemory) {
            s->skip[frame] = 1;  // no memory for it now; asked for again with the next wishes
        } else {
            s->state[frame] = kFailed;
        }
        if (decoded.unused) s->AddSpare(decoded.unused);
        // Only a frame the presenter expands is worth waking it for.
        if (s->rank[frame] < kPresentAhead) s->wake.notify_all();
    }
    owner.reset();  // closed before the end is told
    s->ended = true;
}
