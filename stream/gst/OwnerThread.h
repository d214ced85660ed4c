#pragma once
// A thread that owns Vantel handles. Vantel ties every handle to the thread
// that created it (only that thread may delete it, and the handles a thread
// leaves behind die with it), while GStreamer calls an element from several
// threads: start and stop from the one changing state, data from a
// streaming thread that may differ from run to run. Every call that touches
// a handle is therefore run here, so one thread creates, uses and deletes
// it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vantel::gst {

class OwnerThread {
public:
    OwnerThread() : m_thread([this] { run(); }) {}
    ~OwnerThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs job on the owner thread and returns when it has finished. Calls
    // from several threads are taken one at a time.
    void call(const std::function<void()>& job) {
        std::lock_guard<std::mutex> serial(m_callMutex);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &job;
        m_done = false;
        m_wake.notify_all();
        m_finished.wait(lock, [this] { return m_done; });
        m_job = nullptr;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (m_job != nullptr && !m_done); });
            if (m_job != nullptr && !m_done) {
                const std::function<void()>* job = m_job;
                lock.unlock();
                (*job)();
                lock.lock();
                m_done = true;
                m_finished.notify_all();
                continue;
            }
            if (m_quit) return;
        }
    }

    std::mutex m_callMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void()>* m_job = nullptr;
    bool m_done = true;
    bool m_quit = false;
    std::thread m_thread;  // last: starts once the members above exist
};

}  // namespace vantel::gst
