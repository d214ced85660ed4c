#pragma once
// Decodes the open clip ahead of the frame clock, on a worker thread with a
// Movira handle of its own, and keeps the decoded frames within a memory
// budget, so that a timer tick only picks a frame that is already there.
//
// The worker serves, most urgent first: the frames the current curve will
// ask for soon (the GUI thread hands them in, in the order they fall due),
// the frames around the stored keyframes, and then, while the budget
// allows, every other frame of the clip in order (sequential decoding is
// the cheapest). Wishes scattered over the clip wait for that sequential
// pass while the budget has room for it: a seek for each would keep one
// frame for the price of many. A clip larger than the budget is kept only
// along the curve: frames far from the playhead that no one asked for go
// first.
//
// Frames are kept in Movira's compact form where the video has one that is
// smaller than its bitmap (the decoder's planes: half the memory at 4:2:0,
// and no conversion for frames never shown), and as bitmaps otherwise. A
// presenter thread expands the frames due first into bitmaps it reuses, so
// that a tick finds them ready; a frame it has not expanded yet is
// expanded by the tick that shows it. Either way a frame shown for n is
// byte for byte frame n of a full decode. A frame that does not decode (a
// broken file) is marked and never asked for again.
//
// Threads: every member function is for one thread, the GUI thread. The
// worker opens and closes its own handle, at a lower priority than the
// GUI thread's, as do the decoder threads it starts; the presenter runs
// between the two. Nothing here waits for a decode.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "FrameMemory.h"
#include "MemoryLimit.h"
#include "movira.hpp"

class FrameAhead {
public:
    // The first this many frames of the wishes (Want's `coming`) are made
    // ready for showing ahead of time: callers put first the frames the
    // next ticks will show.
    static constexpr std::size_t kPresentAhead = 8;

    // One frame's bytes (a bitmap in Movira's layout, or a compact frame).
    // Held by the cache and by whoever shows it; freed with the last holder.
    using Pixels = framememory::Pixels;

    // Takes the already decoded frame 0 from `video` (the caller's video
    // of the file at path, borrowed for the call) and starts the worker, which opens a second
    // handle on path and decodes, and the presenter. budgetBytes covers
    // the kept frames and the presenter's bitmaps, and is clamped to at
    // least two kept frames. Null when `video` holds no frame (or there is
    // no memory for it); when the file does not open a second time as the
    // same video, Failed() tells so later.
    static std::unique_ptr<FrameAhead> Start(const wchar_t* path, const movira::Video& owner,
                                             std::size_t budgetBytes);

    // Stops the worker and the presenter and lets go of every frame at
    // once; the worker's handle is closed once its current decode has
    // ended (ReapRetired).
    ~FrameAhead();
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    // The frames that will be due, most urgent first (the frame due now
    // first), and the frames worth having at hand (around keyframes).
    // Replaces the previous wishes.
    void Want(const std::vector<uint32_t>& coming, const std::vector<uint32_t>& around);

    // Picks the frame to show for `due`: due itself when it is ready,
    // otherwise the ready frame nearest to it (the lower one on a tie); the
    // shown frame when none is kept. Holds on to that frame until it is
    // shown or the next pick. Never waits.
    uint32_t Pick(uint32_t due);
    // Makes the picked frame the shown one. A compact frame that holds a
    // texture (HAP) is shown as it is: its bitmap is the presenter's, made
    // off this thread when it has not been yet (ShownPixelsIfMade). Other
    // compact frames are expanded here when the presenter has not.
    void ShowPicked();
    // Pick and ShowPicked; returns the frame now shown.
    uint32_t Show(uint32_t due);
    // The shown frame's bitmap (frame 0 after Start), expanded here when
    // it is shown from its texture and the presenter has not made it yet.
    const uint8_t* ShownPixels() const;
    // The shown frame's bitmap once it is made, without expanding it
    // here; null until then.
    const uint8_t* ShownPixelsIfMade() const;
    // The shown frame in the compact form when it holds a texture to draw
    // (HAP), else null.
    const Pixels& ShownCompact() const { return m_shownCompact; }
    std::size_t CompactBytes() const;
    uint32_t ShownFrame() const { return m_shownFrame; }

    // True once the worker has found that it cannot open the file as the
    // caller's video: nothing but frame 0 will come; the caller decodes on
    // its own handle instead.
    bool Failed() const;

    bool IsReady(uint32_t frame) const;
    // True when a bitmap of the ready frame is there for showing it, with
    // nothing left to expand.
    bool IsPresented(uint32_t frame) const;
    // The ready frame's bitmap (expanded here when it is kept compact), or
    // null.
    Pixels Frame(uint32_t frame) const;
    std::size_t ReadyCount() const;
    // True once the worker has nothing left to do with the wishes it has
    // (every frame it could keep is kept, or failed to decode), nor the
    // presenter.
    bool IsIdle() const;
    std::size_t BudgetFrames() const;
    // How many frames the worker has asked its handle for (each one a
    // decode, or a seek and a decode): what the worker's choices cost.
    std::size_t Moves() const;
    // How many compact frames the GUI thread has expanded itself, for want
    // of a bitmap made by the presenter.
    std::size_t GuiExpansions() const;
    // Bytes of frames this FrameAhead holds: kept frames, the presenter's
    // bitmaps, spare buffers and the shown frame.
    std::size_t BytesHeld() const;
    // True when frames are kept in the compact form.
    bool KeepsCompact() const;

    uint32_t FrameCount() const { return m_frameCount; }
    std::size_t FrameBytes() const { return m_frameBytes; }
    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }

    // Bytes of decoded frames held in the process (kept, made for showing,
    // shown, spare) by every FrameAhead; a buffer that a thread is filling
    // counts once it is kept, so a stop frees every counted byte at once.
    static std::size_t BytesAlive();
    // Joins the workers of destroyed FrameAheads that have ended (every one
    // when `wait`, which waits for their current decode and for them to
    // close their handles, and for every ReleaseLater to be done). For the
    // GUI thread.
    static void ReapRetired(bool wait);
    // Destroys ahead and closes video on a thread of its own: giving back a
    // full budget of frames takes longer than a frame period, which the
    // GUI thread has not got while it plays on.
    static void ReleaseLater(std::unique_ptr<FrameAhead> ahead, movira::Video video);

    // The memory one kept frame of `video` takes: its compact form where
    // that is smaller than its bitmap. For a budget of so many frames.
    static std::size_t KeptFrameBytes(void* video);

    // A share of the memory the process may use (the machine's, or less
    // under a memory cgroup's limit: MemoryLimit.h), capped so that it
    // never reaches into what the rest is using: min(total x share,
    // available + BytesAlive() - 512 MiB), at least 0. The frames held
    // already count as available: they are the budget's own.
    static std::size_t MemoryBudget(double share);
    // The share of memory decoded frames take unless a setting says
    // otherwise.
    static constexpr double kDefaultMemoryShare = 0.25;
    // The budget for decoded frames: wantedBytes (a setting) when given,
    // never more than MemoryBudget(1.0); otherwise
    // MemoryBudget(kDefaultMemoryShare). Memory runs short while a clip
    // plays (other programs, or the process's own growth under a limit),
    // so callers ask again now and then and hand the answer to SetBudget.
    static std::size_t Budget(std::optional<std::size_t> wantedBytes);
    // Replaces where MemoryBudget learns what memory there is (tests make
    // it run short this way); empty gives memorylimit::Read back.
    using MemorySource = std::function<memorylimit::Memory()>;
    static void SetMemorySource(MemorySource source);

    // Replaces the budget given to Start (the presenter keeps its share).
    // When it falls, kept frames beyond it are given back at once, least
    // wanted first (as the worker drops them for more wanted ones), and
    // the spare buffers with them; when it grows, the worker decodes on.
    void SetBudget(std::size_t budgetBytes);

    struct Shared;

private:
    FrameAhead() = default;
    // The bitmap of compact frame `frame`: the presenter's, or expanded
    // here; null when it does not expand.
    Pixels ExpandForShowing(uint32_t frame, const Pixels& compact) const;

    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    std::thread m_presenter;
    // Made for the shown frame on demand (ShownPixels): the last bitmap
    // of a frame shown, and which frame that is.
    mutable Pixels m_shown;
    mutable uint32_t m_bitmapFrame = 0;
    uint32_t m_shownFrame = 0;
    Pixels m_shownCompact;  // the shown frame's texture, when it has one
    Pixels m_picked;        // a bitmap, or a compact frame until ShowPicked
    bool m_pickedIsCompact = false;
    uint32_t m_pickedFrame = 0;
    uint32_t m_frameCount = 0;
    std::size_t m_frameBytes = 0;
    unsigned m_width = 0;
    unsigned m_height = 0;
};
