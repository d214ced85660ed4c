/*
 * Keeps decoded frames in a fixed set of slots, each one free, stored under a display index, or
 * queued until that index is known. Storing and queueing both take a slot from acquire, which
 * evicts when it must, and move the frame's reference into it. Resolving the queue files its slots
 * through assign, as a direct store does. For stored frames m_slotOf and m_displayOf mirror each
 * other, so both change together.
 */
#include "FrameCache.h"

#include <algorithm>

namespace movira {

bool FrameCache::init(size_t slotCount, size_t startCount, uint32_t frameCount) {
    m_frames.clear();
    for (size_t i = 0; i < slotCount; ++i) {
        m_frames.emplace_back(av_frame_alloc());
        if (!m_frames.back()) return false;
    }
    m_displayOf.assign(slotCount, kFree);
    m_lastUse.assign(slotCount, 0);
    m_slotOf.assign(frameCount, -1);
    m_free.clear();
    m_free.reserve(slotCount);
    // Pushed from high to low, so that slot 0 is handed out first.
    for (size_t i = slotCount; i > 0; --i) m_free.push_back(static_cast<int>(i - 1));
    m_pending.assign(slotCount, -1);
    m_pendingHead = m_pendingSize = 0;
    m_pendingDropped = 0;
    m_limit = std::min(startCount, slotCount);
    m_inUse = 0;
    return true;
}

const AVFrame* FrameCache::find(uint32_t n) {
    if (n >= m_slotOf.size() || m_slotOf[n] < 0) return nullptr;
    const int slot = m_slotOf[n];
    m_lastUse[slot] = ++m_clock;
    return m_frames[slot].get();
}

int FrameCache::acquire() {
    // At the limit a held slot is reused even if free ones remain; it stays counted in m_inUse.
    if (!m_free.empty() && m_inUse < m_limit) {
        const int slot = m_free.back();
        m_free.pop_back();
        ++m_inUse;
        return slot;
    }
    int oldest = -1;
    for (size_t s = 0; s < m_frames.size(); ++s)
        if (m_displayOf[s] >= 0 && (oldest < 0 || m_lastUse[s] < m_lastUse[oldest]))
            oldest = static_cast<int>(s);
    if (oldest < 0) {
        // Every holder is queued: the oldest queued frame goes.
        oldest = m_pending[m_pendingHead];
        m_pendingHead = (m_pendingHead + 1) % m_pending.size();
        --m_pendingSize;
        ++m_pendingDropped;
    } else {
        // Otherwise find would return the slot's next frame under the old index.
        m_slotOf[m_displayOf[oldest]] = -1;
    }
    av_frame_unref(m_frames[oldest].get());
    m_displayOf[oldest] = kFree;
    return oldest;
}

void FrameCache::release(int slot) {
    av_frame_unref(m_frames[slot].get());
    m_displayOf[slot] = kFree;
    m_free.push_back(slot);
    --m_inUse;
}

void FrameCache::assign(int slot, int64_t display) {
    if (display < 0 || display >= static_cast<int64_t>(m_slotOf.size())) {
        release(slot);
        return;
    }
    // The slot already holding this index must be freed first, or it would stay in use with no
    // index leading to it.
    if (m_slotOf[display] >= 0) release(m_slotOf[display]);
    m_slotOf[display] = slot;
    m_displayOf[slot] = display;
    m_lastUse[slot] = ++m_clock;
}

void FrameCache::store(AVFrame* frame, uint32_t n) {
    if (m_frames.empty()) {
        av_frame_unref(frame);
        return;
    }
    const int slot = acquire();
    av_frame_move_ref(m_frames[slot].get(), frame);
    assign(slot, n);
}

void FrameCache::pushPending(AVFrame* frame) {
    if (m_frames.empty()) {
        av_frame_unref(frame);
        ++m_pendingDropped;
        return;
    }
    const int slot = acquire();
    av_frame_move_ref(m_frames[slot].get(), frame);
    m_displayOf[slot] = kPending;
    // The tail wraps: with 4 slots, head 3 and 2 queued, the entry goes to position 1.
    m_pending[(m_pendingHead + m_pendingSize) % m_pending.size()] = slot;
    ++m_pendingSize;
}

void FrameCache::resolvePending(int64_t firstDisplay) {
    // Dropped frames still took a number: with firstDisplay 100 and 2 dropped, the oldest one held
    // is 102.
    const int64_t first = firstDisplay + m_pendingDropped;
    for (size_t i = 0; i < m_pendingSize; ++i) {
        const int slot = m_pending[(m_pendingHead + i) % m_pending.size()];
        assign(slot, first + static_cast<int64_t>(i));
    }
    m_pendingHead = m_pendingSize = 0;
    m_pendingDropped = 0;
}

void FrameCache::dropPending() {
    for (size_t i = 0; i < m_pendingSize; ++i)
        release(m_pending[(m_pendingHead + i) % m_pending.size()]);
    m_pendingHead = m_pendingSize = 0;
    m_pendingDropped = 0;
}

}  // namespace movira
