#pragma once
// A bounded queue of frames between two stages of the pipeline (decoding,
// filtering, encoding), each on a thread of its own so that all of them keep
// the cores busy at once. Either side may close it: the producer when its
// frames end, anyone when the run stops; a closed queue wakes both sides.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "ConverterOwners.h"

namespace prepare {

class FrameQueue {
public:
    explicit FrameQueue(std::size_t capacity) : m_capacity(capacity) {}

    // Waits for room; false (the frame dropped) once the queue is closed.
    bool push(FramePtr frame) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_isClosed || m_frames.size() < m_capacity; });
        if (m_isClosed) return false;
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return true;
    }

    // Waits for a frame; null once the queue is closed and empty.
    FramePtr pop() {
        FramePtr frame;
        while (!popFor(frame, std::chrono::hours(1))) {
        }
        return frame;
    }

    // Waits at most `wait` for a frame: true with the frame, or with null once
    // the queue is closed and empty; false when the time ran out.
    bool popFor(FramePtr& frame, std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, wait, [&] { return m_isClosed || !m_frames.empty(); }))
            return false;
        frame.reset();
        if (m_frames.empty()) return true;
        frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_changed.notify_all();
        return true;
    }

    // No more pushes; the frames queued are still popped.
    void close() {
        std::lock_guard lock(m_mutex);
        m_isClosed = true;
        m_changed.notify_all();
    }

    // Closes and drops what is queued (a run that stops).
    void abandon() {
        std::lock_guard lock(m_mutex);
        m_isClosed = true;
        m_frames.clear();
        m_changed.notify_all();
    }

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<FramePtr> m_frames;
    bool m_isClosed = false;
};

}  // namespace prepare
