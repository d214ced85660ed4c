// FrameAhead's life (start, stop, the threads of stopped ones) and the GUI
// thread's side: wishes in, frames picked and shown.
#include "FrameAhead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "FrameAheadShared.h"
#include "movira.h"

using namespace frameahead;

namespace {

using Shared = FrameAhead::Shared;
using Pixels = FrameAhead::Pixels;

// Bitmaps the presenter works with: one for each frame it expands ahead,
// the one shown, the one about to be, and one to spare; at most an eighth
// of the budget.
constexpr std::size_t kPresentedFrames = kPresentAhead + 3;

// Memory the budget leaves to everything else.
constexpr uint64_t kMemoryReserve = uint64_t{512} << 20;

// The threads of destroyed FrameAheads, until they end.
struct Retired {
    std::thread worker;
    std::thread presenter;
    // Held here because the threads outlive their FrameAhead, and HasEnded reads their flags from
    // it.
    std::shared_ptr<Shared> shared;
    bool HasEnded() const { return shared->ended && shared->presenterEnded; }
};

// A thread that destroys a FrameAhead (ReleaseLater), and whether it is done.
struct Releaser {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

// Collects threads nobody waits for at the moment they are given up. Reap(false) joins those that
// have finished and leaves the rest for a later call; Reap(true) waits for all that are listed.
class RetiredList {
public:
    // A std::thread destroyed while still joinable ends the program, so the list waits for its
    // threads before it goes.
    ~RetiredList() { Reap(true); }
    void Add(Retired r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back(std::move(r));
    }
    void AddReleaser(Releaser r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_releasers.push_back(std::move(r));
    }
    void Reap(bool wait) {
        // The releasers first: the FrameAheads they destroy retire their
        // threads here.
        std::vector<Releaser> released;
        {
            // The lock covers only the move out of the list, not the joins: a releaser's thread
            // runs ~FrameAhead, which calls Add and Reap on this same list and would deadlock
            // against a join made under the mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_releasers.begin(); it != m_releasers.end();) {
                if (wait || *it->done) {
                    released.push_back(std::move(*it));
                    it = m_releasers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Releaser& r : released) r.thread.join();
        std::vector<Retired> done;
        {
            // Looked at only after the releasers are joined, so that a waiting Reap also finds the
            // threads they have just added.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_list.begin(); it != m_list.end();) {
                if (wait || it->HasEnded()) {
                    done.push_back(std::move(*it));
                    it = m_list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Retired& r : done) {
            r.worker.join();
            // The presenter is an empty std::thread when the clip keeps no compact frames, and
            // joining that would throw.
            if (r.presenter.joinable()) r.presenter.join();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<Retired> m_list;
    std::vector<Releaser> m_releasers;
};

// Made on first use, after the first qlOpen, so that it goes before Movira's
// own process-wide state at exit.
RetiredList& Retirees() {
    static RetiredList list;
    return list;
}

// Bytes of a compact frame of video, when frames are worth keeping so
// (smaller than the bitmap); else 0.
std::size_t CompactBytesOf(void* video) {
    const std::size_t compact = qlGetCompactByteSize(video);
    const std::size_t bitmap = qlGetFrameByteSize(video);
    // Compared by footprint, what a buffer is counted as in memory, and not by raw size: a compact
    // frame that saves nothing there is not worth expanding.
    return compact > 0 && framememory::Footprint(compact) < framememory::Footprint(bitmap) ? compact
                                                                                           : 0;
}

}  // namespace

std::size_t FrameAhead::KeptFrameBytes(void* video) {
    if (!video) return 0;
    const std::size_t compact = CompactBytesOf(video);
    return framememory::Footprint(compact ? compact : qlGetFrameByteSize(video));
}

// Gives null when there is no path, video, frame or memory for the first bitmap. Otherwise frame 0
// is copied from the owner's video before the threads start, so there is a picture to show from
// the beginning.
std::unique_ptr<FrameAhead> FrameAhead::Start(const wchar_t* path, const movira::Video& owner,
                                              std::size_t budgetBytes) {
    void* const video = owner.get();
    if (!path || !video) return nullptr;
    const uint32_t count = qlGetFrameCount(video);
    const std::size_t bytes = qlGetFrameByteSize(video);
    const uint8_t* frame0 = qlGetFrame(video);
    if (count == 0 || bytes == 0 || !frame0) return nullptr;
    // Called only to have the list constructed now, while the video is already open.
    Retirees();

    std::unique_ptr<FrameAhead> ahead(new FrameAhead);
    ahead->m_frameCount = count;
    ahead->m_frameBytes = bytes;
    ahead->m_width = qlGetWidth(video);
    ahead->m_height = qlGetHeight(video);

    auto s = std::make_shared<Shared>();
    s->frameCount = count;
    s->frameBytes = bytes;
    s->compactBytes = CompactBytesOf(video);
    s->compactIsTexture = s->compactBytes && qlGetCompactKind(video) != QL_TEXTURE_NONE;
    // An eighth of the budget counted in bitmaps, held between 2 and kPresentedFrames: 64 MiB with
    // bitmaps of 8 MiB gives 64 / 8 / 8 = 1, raised to 2. It must be set before FramesWithin
    // below, which subtracts it.
    if (s->compactBytes)
        s->presentedCapacity = std::clamp<std::size_t>(
            budgetBytes / 8 / framememory::Footprint(bytes), 2, kPresentedFrames);
    s->budgetFrames = s->FramesWithin(budgetBytes);
    s->state.assign(count, kMissing);
    s->rank.assign(count, kUnranked);
    s->skip.assign(count, 0);
    Pixels first = framememory::Allocate(bytes);
    if (!first) return nullptr;
    std::memcpy(framememory::Writable(first), frame0, bytes);
    framememory::Count(first, true);
    // Frame 0 is kept as a bitmap even when the clip has compact frames, so the map can mix both
    // kinds and isCompact has to be asked frame by frame.
    s->frames.emplace(0, Kept{first, false});
    s->state[0] = kReady;
    ahead->m_shown = std::move(first);
    ahead->m_shared = s;
    ahead->m_worker = std::thread(RunWorker, s, std::wstring(path), ahead->m_width);
    // Only compact frames need expanding. Without them no presenter runs, and its flag is set by
    // hand so that HasEnded waits for the worker alone.
    if (s->compactBytes)
        ahead->m_presenter = std::thread(RunPresenter, s);
    else
        s->presenterEnded = true;
    return ahead;
}

// Sets stop and empties the shared containers under the lock, then waits only for an expansion
// under way. The threads themselves are not joined here but handed to the list, so a worker busy
// with a frame does not hold up the caller.
FrameAhead::~FrameAhead() {
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->frames.clear();
        m_shared->presented.clear();
        m_shared->blank.clear();
        m_shared->spare.clear();
        m_shared->wake.notify_all();
        // An expansion under way holds a kept frame: a few milliseconds at
        // most, and then every frame is given back at once.
        m_shared->wake.wait(lock, [&] { return !m_shared->presenting; });
    }
    m_shown.reset();
    m_shownCompact.reset();
    m_picked.reset();
    Retirees().Add({std::move(m_worker), std::move(m_presenter), m_shared});
    ReapRetired(false);
}

// Replaces the wishes; called with the mutex held. A lower rank is a more urgent frame, and those
// coming go before those around. The old ranks are cleared through the old lists, which must
// happen before the lists are emptied.
void FrameAhead::Shared::SetWishes(const std::vector<uint32_t>& newComing,
                                   const std::vector<uint32_t>& newAround) {
    for (uint32_t f : coming) rank[f] = kUnranked;
    for (uint32_t f : around) rank[f] = kUnranked;
    coming.clear();
    around.clear();
    uint32_t next = 0;
    const auto take = [&](const std::vector<uint32_t>& from, std::vector<uint32_t>& into) {
        for (uint32_t f : from) {
            // Frames past the end are left out, and a repeated one keeps its first rank: coming
            // {5, 6} with around {6, 4} ranks 5 as 0, 6 as 1 and 4 as 2.
            if (f >= frameCount || rank[f] != kUnranked) continue;
            rank[f] = next++;
            into.push_back(f);
        }
    };
    take(newComing, coming);
    take(newAround, around);
    // With nothing coming, the anchor stays where it was.
    if (!coming.empty()) anchor = coming.front();
    // The window leaves out the widest gap between wishes, the one from
    // the last wish across the end to the first among them.
    hasWindow = !coming.empty();
    if (hasWindow) {
        // Wishes {98, 99, 0, 1} of 100 frames sort to {0, 1, 98, 99}. The widest gap is the 97
        // after 1, so windowHigh is 1 and windowLow 98: a window that wraps round the end has low
        // above high.
        std::vector<uint32_t> sorted = coming;
        std::sort(sorted.begin(), sorted.end());
        std::size_t widest = sorted.size() - 1;  // the gap after sorted[widest]
        uint32_t widestGap = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const uint32_t next = sorted[(i + 1) % sorted.size()];
            // Summed in 64 bits, as next + frameCount may not fit in 32. The frame count is added
            // so that the step from the last wish to the first does not go below zero.
            const auto gap =
                static_cast<uint32_t>((uint64_t{next} + frameCount - sorted[i]) % frameCount);
            if (gap > widestGap || sorted.size() == 1) {
                widestGap = gap;
                widest = i;
            }
        }
        windowHigh = sorted[widest];
        windowLow = sorted[(widest + 1) % sorted.size()];
    }
    std::fill(skip.begin(), skip.end(), 0);
    idle = false;
}

// Called with the mutex held. Buffers are moved to givenBack instead of being freed, so the caller
// can let them go after unlocking.
void FrameAhead::Shared::DropUnwished(std::vector<Pixels>& givenBack) {
    if (!windowOnly) return;
    // Keeps state and frames in step, and returns the next iterator because erasing ends the one
    // passed in.
    const auto drop = [&](std::map<uint32_t, Kept>::iterator it) {
        state[it->first] = kMissing;
        givenBack.push_back(std::move(it->second.pixels));
        return frames.erase(it);
    };
    std::vector<std::pair<uint64_t, uint32_t>> unwished;  // DropScore, frame
    for (auto it = frames.begin(); it != frames.end();) {
        if (!InWindow(it->first)) {
            it = drop(it);
            continue;
        }
        if (rank[it->first] == kUnranked) unwished.emplace_back(DropScore(it->first), it->first);
        ++it;
    }
    if (frames.size() <= windowFrames) return;
    // Past the window's share: the unwished ones farthest from the playhead.
    const std::size_t over = std::min(frames.size() - windowFrames, unwished.size());
    // Only brings the highest scores to the front, in no order among themselves, which is all the
    // loop needs and cheaper than a full sort.
    std::nth_element(unwished.begin(), unwished.begin() + static_cast<std::ptrdiff_t>(over),
                     unwished.end(), std::greater<>());
    for (std::size_t i = 0; i < over; ++i) drop(frames.find(unwished[i].second));
}

void FrameAhead::Want(const std::vector<uint32_t>& coming, const std::vector<uint32_t>& around) {
    // Freed once the lock is let go.
    std::vector<Pixels> givenBack;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->SetWishes(coming, around);
        m_shared->DropUnwished(givenBack);
    }
    m_shared->wake.notify_all();
}

// Picks the kept frame nearest to due, without showing it. m_picked shares ownership, so the
// picture survives even if the frame is dropped before ShowPicked.
uint32_t FrameAhead::Pick(uint32_t due) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto& frames = m_shared->frames;
    auto it = frames.lower_bound(due);
    if (it == frames.end() || it->first != due) {
        auto below = it == frames.begin() ? frames.end() : std::prev(it);
        // On a tie the earlier frame wins: with 10 and 14 kept, due 12 picks 10 and due 13 picks
        // 14.
        if (it == frames.end() || (below != frames.end() && due - below->first <= it->first - due))
            it = below;
    }
    if (it == frames.end()) {  // nothing kept: the picture holds
        m_pickedIsCompact = m_shownCompact != nullptr;
        m_picked = m_pickedIsCompact ? m_shownCompact : m_shown;
        m_pickedFrame = m_shownFrame;
    } else {
        m_picked = it->second.pixels;
        m_pickedIsCompact = it->second.isCompact;
        m_pickedFrame = it->first;
    }
    return m_pickedFrame;
}

void FrameAhead::ShowPicked() {
    if (!m_picked) return;
    if (m_pickedIsCompact && m_shared->compactIsTexture) {
        // Drawn from its texture: the bitmap (for the stream) is the
        // presenter's, owed to it when it has not made it yet.
        Shared& s = *m_shared;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (Pixels bitmap = s.FindPresented(m_pickedFrame)) {
                m_shown = std::move(bitmap);
                m_bitmapFrame = m_pickedFrame;
                s.owedCompact.reset();
            } else {
                s.owedCompact = m_picked;
                s.owedFrame = m_pickedFrame;
            }
        }
        // m_bitmapFrame stays behind m_shownFrame until the bitmap exists; ShownPixelsIfMade goes
        // by that difference.
        if (m_bitmapFrame != m_pickedFrame) s.wake.notify_all();
        m_shownCompact = std::move(m_picked);
        m_shownFrame = m_pickedFrame;
        return;
    }
    Pixels bitmap = m_picked;
    if (m_pickedIsCompact) {
        bitmap = ExpandForShowing(m_pickedFrame, m_picked);
        if (!bitmap) return;  // the picture holds
    }
    m_shown = std::move(bitmap);
    m_shownFrame = m_bitmapFrame = m_pickedFrame;
    m_shownCompact.reset();
    m_picked.reset();
}

// Gives the bitmap of a compact frame, from the presenter's when it is there, else expanded on the
// calling thread. The lock is let go during the expansion and taken again to hand in the result.
FrameAhead::Pixels FrameAhead::ExpandForShowing(uint32_t frame, const Pixels& compact) const {
    Shared& s = *m_shared;
    bool allocate = false;
    Pixels bitmap;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        bitmap = s.FindPresented(frame);
        if (bitmap) return bitmap;
        bitmap = s.TakeBitmap(true, allocate);
    }
    // Not expanded yet (a jump, a frame in place of one not decoded):
    // here, now, into a bitmap of the presenter's when one is free.
    const bool pooled = bitmap || allocate;
    if (!bitmap) bitmap = framememory::Allocate(s.frameBytes);
    const bool made = s.Expand(compact, bitmap);
    ++s.guiExpansions;
    // A bitmap taken from the presenter's pool, or allocated on its account, is reported back even
    // when the expansion failed, then as null, so that its place is settled.
    if (pooled) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.Present(frame, made ? bitmap : nullptr, allocate);
    } else if (made) {
        framememory::Count(bitmap, true);
    }
    return made ? bitmap : nullptr;
}

const uint8_t* FrameAhead::ShownPixelsIfMade() const {
    // Differing numbers mean the frame was shown from its texture, without a bitmap at that time.
    // The presenter may have made it since, so it is looked up and adopted here.
    if (m_bitmapFrame != m_shownFrame) {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        Pixels bitmap = m_shared->FindPresented(m_shownFrame);
        if (!bitmap) return nullptr;
        m_shown = std::move(bitmap);
        m_bitmapFrame = m_shownFrame;
    }
    return m_shown.get();
}

const uint8_t* FrameAhead::ShownPixels() const {
    if (const uint8_t* made = ShownPixelsIfMade()) return made;
    // Reached only when the shown frame has no bitmap yet, which is when m_shownCompact holds it.
    // If the expansion fails, the previous bitmap is returned, not null.
    if (Pixels bitmap = ExpandForShowing(m_shownFrame, m_shownCompact)) {
        m_shown = std::move(bitmap);
        m_bitmapFrame = m_shownFrame;
    }
    return m_shown.get();
}

std::size_t FrameAhead::CompactBytes() const { return m_shared->compactBytes; }

// The result may differ from due: it is the nearest kept frame, or the one already shown when
// nothing is kept or the expansion fails.
uint32_t FrameAhead::Show(uint32_t due) {
    Pick(due);
    ShowPicked();
    return m_shownFrame;
}

bool FrameAhead::IsReady(uint32_t frame) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return frame < m_frameCount && m_shared->state[frame] == kReady;
}

// True when the frame can be shown without expanding it first.
bool FrameAhead::IsPresented(uint32_t frame) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto it = m_shared->frames.find(frame);
    if (it == m_shared->frames.end()) return false;
    return !it->second.isCompact || m_shared->HasBitmap(frame);
}

FrameAhead::Pixels FrameAhead::Frame(uint32_t frame) const {
    Pixels compact;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto it = m_shared->frames.find(frame);
        if (it == m_shared->frames.end()) return nullptr;
        if (!it->second.isCompact) return it->second.pixels;
        compact = it->second.pixels;
    }
    // Expanded outside the lock into a bitmap of the caller's own, which does not take a place
    // among the presenter's.
    Pixels bitmap = framememory::Allocate(m_frameBytes);
    return m_shared->Expand(compact, bitmap) ? bitmap : nullptr;
}

std::size_t FrameAhead::ReadyCount() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->frames.size();
}

bool FrameAhead::Failed() const { return m_shared->failed; }

bool FrameAhead::IsIdle() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->idle && (m_shared->presenterIdle || !m_shared->compactBytes);
}

std::size_t FrameAhead::BudgetFrames() const { return m_shared->budgetFrames; }

// With 1000 MiB, 5 presented bitmaps of 8 MiB and compact frames of 2 MiB, (1000 - 40) / 2 gives
// 480 frames; without compact frames, 1000 / 8 gives 125. The inner min keeps a small budget from
// wrapping below zero, and the result is at least 2.
std::size_t FrameAhead::Shared::FramesWithin(std::size_t budgetBytes) const {
    const std::size_t bitmapFootprint = framememory::Footprint(frameBytes);
    std::size_t keptBudget = budgetBytes;
    if (compactBytes) keptBudget -= std::min(keptBudget, presentedCapacity * bitmapFootprint);
    const std::size_t keptFootprint =
        compactBytes ? framememory::Footprint(compactBytes) : bitmapFootprint;
    return std::max<std::size_t>(2, keptBudget / keptFootprint);
}

void FrameAhead::SetBudget(std::size_t budgetBytes) {
    Shared& s = *m_shared;
    // Freed once the lock is let go, as the destructor frees: the worker
    // and the presenter wait no longer than the bookkeeping takes.
    std::vector<Pixels> givenBack;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::size_t frames = s.FramesWithin(budgetBytes);
        if (frames == s.budgetFrames) return;
        const bool fell = frames < s.budgetFrames;
        s.budgetFrames = frames;
        if (fell && s.frames.size() > s.budgetFrames) {
            // Ranked once, not searched for one by one: a long clip of
            // small frames keeps many thousands.
            std::vector<std::pair<uint64_t, uint32_t>> ranked;
            ranked.reserve(s.frames.size());
            // Unlike DropUnwished, this ranks wished frames too, since the budget binds them all.
            for (const auto& [f, kept] : s.frames) ranked.emplace_back(s.DropScore(f), f);
            const std::size_t drop = s.frames.size() - s.budgetFrames;
            std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(drop),
                             ranked.end(), std::greater<>());
            for (std::size_t i = 0; i < drop; ++i) {
                const auto victim = s.frames.find(ranked[i].second);
                s.state[victim->first] = kMissing;
                givenBack.push_back(std::move(victim->second.pixels));
                s.frames.erase(victim);
            }
        }
        if (fell) {
            // Copied before the clear, so that the last reference goes with givenBack, after the
            // lock.
            givenBack.insert(givenBack.end(), s.spare.begin(), s.spare.end());
            s.spare.clear();
        } else {
            // Frames left out for want of room are tried again.
            std::fill(s.skip.begin(), s.skip.end(), 0);
        }
        s.idle = false;
    }
    s.wake.notify_all();
}

std::size_t FrameAhead::Moves() const { return m_shared->moves; }

std::size_t FrameAhead::GuiExpansions() const { return m_shared->guiExpansions; }

bool FrameAhead::KeepsCompact() const { return m_shared->compactBytes != 0; }

std::size_t FrameAhead::BytesHeld() const {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Each buffer once, wherever it is held.
    std::set<const uint8_t*> counted;
    std::size_t bytes = 0;
    const auto add = [&](const Pixels& p, bool isCompact) {
        if (p && counted.insert(p.get()).second) bytes += isCompact ? s.compactBytes : s.frameBytes;
    };
    for (const auto& [n, kept] : s.frames) add(kept.pixels, kept.isCompact);
    for (const Presented& p : s.presented) add(p.bitmap, false);
    for (const Pixels& p : s.blank) add(p, false);
    for (const Pixels& p : s.spare) add(p, true);
    add(m_shown, false);
    add(m_shownCompact, true);
    add(m_picked, m_pickedIsCompact);
    return bytes;
}

std::size_t FrameAhead::BytesAlive() { return framememory::BytesAlive(); }

void FrameAhead::ReapRetired(bool wait) { Retirees().Reap(wait); }

// Destroys both on a thread of their own, so the caller does not wait. The thread is listed for
// Reap, and done tells it when a join will no longer hold it up.
void FrameAhead::ReleaseLater(std::unique_ptr<FrameAhead> ahead, movira::Video video) {
    if (!ahead && !video) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Retirees().AddReleaser(
        {std::thread([a = std::move(ahead), v = std::move(video), done]() mutable {
             // The FrameAhead goes before the video, and done is set last, once both are gone.
             a.reset();
             v.reset();
             *done = true;
         }),
         done});
}

namespace {

FrameAhead::MemorySource& Source() {
    static FrameAhead::MemorySource source;
    return source;
}

}  // namespace

void FrameAhead::SetMemorySource(MemorySource source) { Source() = std::move(source); }

std::size_t FrameAhead::MemoryBudget(double share) {
    // An empty source falls back to the system's own reading.
    const memorylimit::Memory memory = Source() ? Source()() : memorylimit::Read();
    return memorylimit::Budget(memory, share, BytesAlive(), kMemoryReserve);
}

std::size_t FrameAhead::Budget(std::optional<std::size_t> wantedBytes) {
    // Never more than the process has to spare.
    if (wantedBytes) return std::min(*wantedBytes, MemoryBudget(1.0));
    return MemoryBudget(kDefaultMemoryShare);
}
