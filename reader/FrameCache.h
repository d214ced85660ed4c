#pragma once

#include <cstdint>
#include <vector>

#include "FfmpegPtr.h"

namespace movira {

// Recently decoded frames, as the decoder made them (no copy), by display
// index; the least recently used one makes room. Also holds, in a queue,
// frames decoded before their display index is known. All holders are
// allocated up front: storing a frame only moves a reference.
class FrameCache {
public:
    FrameCache() = default;
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // slotCount frames at most, display indices below frameCount; at first
    // only startCount of them are used.
    bool init(size_t slotCount, size_t startCount, uint32_t frameCount);
    size_t capacity() const { return m_frames.size(); }
    // Uses every slot from now on.
    void useAllSlots() { m_limit = m_frames.size(); }

    // Frame n, or null; counts as a use.
    const AVFrame* find(uint32_t n);

    // Takes over the frame's reference as display n (replacing an older one).
    void store(AVFrame* frame, uint32_t n);

    // Queues a frame whose display index is not known yet. When the cache is
    // full the oldest queued frame goes first, after every stored one.
    void pushPending(AVFrame* frame);
    // Queued frames, dropped ones included.
    uint32_t pendingCount() const {
        return m_pendingDropped + static_cast<uint32_t>(m_pendingSize);
    }
    // Tag (frame pts) of every queued frame still held, in queue order.
    template <typename F>
    void forEachPendingTag(F f) const {
        for (size_t i = 0; i < m_pendingSize; ++i)
            f(m_frames[m_pending[(m_pendingHead + i) % m_pending.size()]]->pts);
    }
    // Stores the queue: its first frame (dropped ones counted) is display
    // firstDisplay, the others follow one by one.
    void resolvePending(int64_t firstDisplay);
    void dropPending();

private:
    static constexpr int64_t kFree = -1;
    static constexpr int64_t kPending = -2;
    int acquire();
    void release(int slot);
    void assign(int slot, int64_t display);

    std::vector<FramePtr> m_frames;
    std::vector<int64_t> m_displayOf;  // per slot: display index, kFree or kPending
    std::vector<uint64_t> m_lastUse;   // per slot
    std::vector<int32_t> m_slotOf;     // per display index, -1 when not held
    std::vector<int> m_free;
    size_t m_limit = 0;  // slots that may hold a frame
    size_t m_inUse = 0;
    std::vector<int> m_pending;  // ring of slots
    size_t m_pendingHead = 0;
    size_t m_pendingSize = 0;
    uint32_t m_pendingDropped = 0;
    uint64_t m_clock = 0;
};

}  // namespace movira
