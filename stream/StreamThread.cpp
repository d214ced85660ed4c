#include "StreamThread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <mutex>
#include <optional>

namespace vantel {

namespace {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

// The worker's loop. It holds its own reference to the io_context, so it
// never runs on a destroyed one, and never touches the StreamThread that
// started it (that object may be gone while other users remain).
void runWorker(const std::shared_ptr<boost::asio::io_context>& io) {
    try {
        while (!boost::this_thread::interruption_requested()) {
            // A pass that ran out of work leaves the context stopped; work
            // armed since then only runs after a restart.
            io->restart();
            try {
                io->run();
            } catch (...) {
                // A completion handler threw: the worker carries on. (No
                // handler waits at an interruption point, so a stop request
                // lands at the sleep below, never in here.)
            }
            boost::this_thread::sleep_for(boost::chrono::milliseconds(25));
        }
    } catch (const boost::thread_interrupted&) {
        // Stop requested by the last user.
    }
}

}  // namespace

struct StreamThread::Shared {
    std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>();
    std::mutex workerLock;  // guards everything below
    boost::thread workerThread;
    // Keeps run() from returning for lack of work while users exist, so a
    // receive armed from the reader's thread completes at once instead of
    // after the next 25 ms sleep.
    std::optional<WorkGuard> workGuard;
    int32_t workerUsers = 0;
    uint32_t workerStarts = 0;

    ~Shared() {
        // Unload while a worker still runs for objects left on other
        // threads: it keeps its own reference to the io_context.
        if (workerThread.joinable()) workerThread.detach();
    }
};

std::shared_ptr<StreamThread::Shared> StreamThread::shared() {
    static const std::shared_ptr<Shared> s_shared = std::make_shared<Shared>();
    return s_shared;
}

StreamThread::StreamThread() : m_shared(shared()) {
    Shared& s = *m_shared;
    std::lock_guard lock(s.workerLock);
    if (!s.workerThread.joinable()) {
        try {
            s.workGuard.emplace(s.io->get_executor());
            s.workerThread = boost::thread([io = s.io] { runWorker(io); });
            ++s.workerStarts;
        } catch (...) {
            // No worker: this object lives uncounted.
            s.workGuard.reset();
        }
    }
    if (s.workerThread.joinable()) {
        ++s.workerUsers;
        m_counted = true;
    }
}

StreamThread::~StreamThread() {
    Shared& s = *m_shared;
    std::lock_guard lock(s.workerLock);
    if (!m_counted || --s.workerUsers != 0) return;
    try {
        // Without the guard, run() returns once the completions still queued
        // (cancelled operations of closed sockets) have run; the interruption
        // then ends the worker at its sleep.
        s.workGuard.reset();
        s.workerThread.interrupt();
        if (!s.workerThread.try_join_for(boost::chrono::seconds(2))) {
            // Something is still armed: stop the context outright.
            do {
                s.io->stop();
            } while (!s.workerThread.try_join_for(boost::chrono::milliseconds(100)));
        }
    } catch (...) {
        // Joining failed (e.g. called on the worker itself): let it go.
    }
    if (s.workerThread.joinable()) s.workerThread.detach();
    s.workerThread = boost::thread();
}

boost::asio::io_context& StreamThread::ioContext() const { return *m_shared->io; }

bool StreamThread::isWorkerRunning() {
    const auto s = shared();
    std::lock_guard lock(s->workerLock);
    return s->workerThread.joinable();
}

int32_t StreamThread::workerUsers() {
    const auto s = shared();
    std::lock_guard lock(s->workerLock);
    return s->workerUsers;
}

uint32_t StreamThread::workerStarts() {
    const auto s = shared();
    std::lock_guard lock(s->workerLock);
    return s->workerStarts;
}

}  // namespace vantel
