#pragma once
// The one network worker thread of the process. Every UDP and TCP encoder and
// decoder holds a StreamThread for its whole life: the first one starts the
// worker, the last one stops it (interrupts and joins it). All their sockets
// live on one io_context whose completion handlers run on that worker, one at
// a time.
//
// Lifetime: the io_context is shared (reference counted) by every
// StreamThread and by the worker itself, so it outlives every socket made on
// it, also when objects are destroyed during library unload.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>

namespace vantel {

class StreamThread {
public:
    // Makes sure the worker runs and counts this object as a user. A worker
    // that cannot be started leaves the object uncounted: synchronous sends
    // still work, completions wait for a later worker.
    StreamThread();
    // Uncounts this object; the last user stops the worker, which first runs
    // the completions still queued (cancelled receives of closed sockets).
    virtual ~StreamThread();
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    // The process-wide io_context; valid while this object lives.
    boost::asio::io_context& ioContext() const;

    // For tests: the worker's state as it is now.
    static bool isWorkerRunning();
    static int32_t workerUsers();
    // Number of workers started since the library was loaded.
    static uint32_t workerStarts();

private:
    struct Shared;
    static std::shared_ptr<Shared> shared();

    std::shared_ptr<Shared> m_shared;
    bool m_counted = false;
};

}  // namespace vantel
