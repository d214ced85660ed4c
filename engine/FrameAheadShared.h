#pragma once
// What the GUI thread, the decode-ahead worker and the presenter share,
// under one lock: the kept frames, the bitmaps made of them for showing,
// the wishes, and the worker's and the presenter's choices of what to do
// next. Apart from FrameAhead's own code, only tests include this, to put
// the choices through made-up states.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FrameAhead.h"

namespace frameahead {

enum : uint8_t { kMissing = 0, kReady = 1, kFailed = 2 };

constexpr uint32_t kUnranked = std::numeric_limits<uint32_t>::max();

// A kept frame: in the compact form (expanded when shown) or, where the
// video has none or a frame does not fit it, as a bitmap.
struct Kept {
    FrameAhead::Pixels pixels;
    bool isCompact = false;
};

// A bitmap made of a compact frame, for showing it.
struct Presented {
    uint32_t frame = 0;
    FrameAhead::Pixels bitmap;
    uint64_t lastUse = 0;
};

constexpr std::size_t kPresentAhead = FrameAhead::kPresentAhead;

}  // namespace frameahead

struct FrameAhead::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool idle = false;           // the worker waits for wishes
    bool presenterIdle = false;  // the presenter waits for frames to expand
    // The presenter expands a kept frame outside the lock (it holds the
    // frame's memory meanwhile).
    bool presenting = false;
    std::atomic<bool> ended{false};  // the worker
    std::atomic<bool> presenterEnded{false};
    std::atomic<bool> failed{false};            // the file did not open a second time
    std::atomic<std::size_t> moves{0};          // frames the worker asked its handle for
    std::atomic<std::size_t> guiExpansions{0};  // compact frames the GUI thread expanded

    uint32_t frameCount = 0;
    std::size_t frameBytes = 0;
    std::size_t budgetFrames = 2;
    // Bytes of one kept frame in the compact form; 0 when frames are kept
    // as bitmaps.
    std::size_t compactBytes = 0;
    // Compact frames hold a texture the canvas draws as it is: the tick
    // needs no bitmap of them, the stream gets the presenter's.
    bool compactIsTexture = false;
    // A shown texture frame whose bitmap the presenter makes before any
    // other (for the stream); null when none is owed.
    Pixels owedCompact;
    uint32_t owedFrame = 0;

    // Kept frames count against the budget as one each (a bitmap kept in
    // place of a compact frame is rare: frame 0, and frames of a stream
    // that changes its pictures mid-way).
    std::map<uint32_t, frameahead::Kept> frames;
    // Bitmaps of compact frames, for showing: the ones the presenter made
    // for the frames due first, and the ones shown lately. A bitmap held
    // only here may be written again for another frame.
    std::vector<frameahead::Presented> presented;
    // Bitmaps made while there was nothing to expand yet, for no frame:
    // the first expansions after opening, a tick's among them, then find
    // memory with its pages in place.
    std::vector<Pixels> blank;
    std::size_t presentedCapacity = 0;
    std::size_t presentedMaking = 0;  // new bitmaps being made outside the lock
    uint64_t useClock = 0;
    // Compact buffers of dropped frames that no one holds, to decode into
    // again: in a clip larger than the budget, fresh memory for every
    // frame kept would cost more than its decode.
    std::vector<Pixels> spare;
    std::vector<uint8_t> state;    // per frame: kMissing, kReady, kFailed
    std::vector<uint32_t> rank;    // per frame: place in the wishes, kUnranked if none
    std::vector<uint8_t> skip;     // not kept for these wishes (no room, or no memory)
    std::vector<uint32_t> coming;  // most urgent first
    std::vector<uint32_t> around;
    uint32_t anchor = 0;  // the frame due now
    // Where the worker's decode stretches begin (each from a key frame),
    // ascending; empty until its handle is open.
    std::vector<uint32_t> groupStarts;
    // Every frame its own key frame (a seek decodes one frame) and the
    // clip larger than kWholeIntraBytes: only the frames wished for are
    // decoded and kept (no pass over the whole clip), and the ones no
    // longer wished go with each new wish list.
    bool windowOnly = false;
    // When windowOnly: the shortest stretch of the clip, across its end
    // when that is shorter (played on in a loop), that holds every coming
    // wish is the window the curve reaches soon. A frame in it that was
    // wished once stays while it is there (a scratch comes back to it; its
    // wishes, sampled along the curve, pass over some of its frames each
    // time), up to windowFrames, the nearest to the playhead first.
    bool hasWindow = false;
    uint32_t windowLow = 0;   // the stretch's first frame
    uint32_t windowHigh = 0;  // its last (below windowLow: across the end)
    std::size_t windowFrames = 0;
    bool InWindow(uint32_t f) const {
        if (rank[f] != frameahead::kUnranked) return true;
        if (!hasWindow) return false;
        return windowLow <= windowHigh ? f >= windowLow && f <= windowHigh
                                       : f >= windowLow || f <= windowHigh;
    }

    bool Missing(uint32_t n) const { return state[n] == frameahead::kMissing && !skip[n]; }
    // Kept frames that budgetBytes has room for beside the presenter's
    // bitmaps (at least two).
    std::size_t FramesWithin(std::size_t budgetBytes) const;
    // Under the lock: how readily kept frame f is dropped, highest first:
    // unwanted and farthest from the playhead first (at least
    // kUnwantedScore), then the wanted frame due last (its rank).
    uint64_t DropScore(uint32_t f) const;
    // Under the lock: the kept frame with the highest DropScore, and that
    // score; frames.end() when none is kept.
    std::map<uint32_t, frameahead::Kept>::iterator LeastWanted(uint64_t* score = nullptr);
    static constexpr uint64_t kUnwantedScore = uint64_t{1} << 33;
    // Under the lock: keeps a decoded frame when the budget allows, making
    // room by dropping the frame least wanted when this one is wanted more.
    // False when it is not kept.
    bool Keep(uint32_t n, frameahead::Kept kept);
    // Under the lock: replaces the wishes (most urgent first; a frame
    // wished twice counts where it comes first).
    void SetWishes(const std::vector<uint32_t>& coming, const std::vector<uint32_t>& around);
    // Under the lock, when windowOnly: takes the kept frames no
    // longer wished for out, their buffers into givenBack (to be freed
    // outside the lock).
    void DropUnwished(std::vector<Pixels>& givenBack);
    // Under the lock: the frame the worker decodes next, its handle holding
    // frame pos, or nothing to do.
    std::optional<uint32_t> Next(uint32_t pos) const;

    // Under the lock: the compact frame the presenter expands next (the
    // shown one owed a bitmap, else one of the first kPresentAhead wishes,
    // kept and not presented), or nothing.
    std::optional<uint32_t> NextToPresent() const;
    // Under the lock: the compact frame of what NextToPresent chose.
    Pixels CompactOf(uint32_t frame) const;
    // Under the lock: whether a bitmap is made for frame.
    bool HasBitmap(uint32_t frame) const;
    // Under the lock: the bitmap made for frame, or null; counts as a use.
    Pixels FindPresented(uint32_t frame);
    // Under the lock: a bitmap no one else holds to expand a frame into: a
    // blank one, else one taken out of the presented ones (the least lately
    // used; for the presenter, not one made for a frame due soon), or null,
    // and then `allocate` tells whether there is room for a new one
    // (counted in presentedMaking until Present).
    Pixels TakeBitmap(bool forShowingNow, bool& allocate);
    // Under the lock: whether another bitmap fits the presenter's share.
    bool RoomForBitmap() const;
    // Under the lock: bitmap now holds frame (null: making it failed).
    void Present(uint32_t frame, Pixels bitmap, bool wasAllocated);
    // Under the lock: a compact buffer to decode into, from the spare ones
    // (null when there is none); no longer counted while it is filled.
    Pixels TakeSpare();
    // Expands a compact frame into bitmap (which no one else holds while it
    // is written); false when there is no bitmap or it does not expand.
    // Needs no lock.
    bool Expand(const Pixels& compact, const Pixels& bitmap) const;
    // Under the lock: keeps a compact buffer no one else holds for the
    // next decode, when there is room among the spare ones.
    void AddSpare(Pixels buffer);
};

namespace frameahead {

// Spare compact buffers kept at most.
constexpr std::size_t kMaxSpare = 4;

// Whether every frame of video is a key frame (a seek to any frame decodes
// that frame alone), judged from a sample of its frames' group starts.
bool IsIntraOnly(void* video);
// An intra-only clip whose kept frames take no more than this is still
// decoded whole: it costs the budget little, and every jump is exact from
// then on.
constexpr std::size_t kWholeIntraBytes = std::size_t{48} << 20;
// Kept frames of such a clip's window take no more than this (or the
// budget, if it is smaller): at 3840x2160 HAP, about eight seconds.
constexpr std::size_t kWindowBytes = std::size_t{1} << 30;

// The worker's thread: opens its own handle on path (the caller's video,
// width pixels wide) and decodes what Next chooses until stopped.
void RunWorker(std::shared_ptr<FrameAhead::Shared> s, std::wstring path, unsigned width);
// Gives the calling thread this much less priority (the threads it starts
// inherit it).
void LowerThisThread(int niceness);
// The presenter's thread: expands what NextToPresent chooses until stopped.
void RunPresenter(std::shared_ptr<FrameAhead::Shared> s);

}  // namespace frameahead
