#pragma once
// The per-thread record of the handles a thread created and has not deleted:
// decoders first, then encoders, each in creation order. When the thread ends
// (or the library is unloaded on it) every handle still listed is destroyed.

#include <cstddef>
#include <memory>
#include <vector>

#include "StreamDecoder.h"
#include "StreamEncoder.h"

namespace vantel {

class ThreadRegistry {
public:
    ThreadRegistry() = default;
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    // The calling thread's record, made at first use. Null when it cannot be
    // made, and once the thread has begun to end (its handles are gone then).
    static ThreadRegistry* current();
    // Library unload: the thread-end steps for the calling thread only.
    static void endCurrentThread();

    // Takes ownership, appends at the back of its list, returns the handle.
    StreamEncoder* add(std::unique_ptr<StreamEncoder> encoder);
    StreamDecoder* add(std::unique_ptr<StreamDecoder> decoder);
    // Removes every occurrence of the handle and destroys the object. A
    // handle this thread does not hold is left alone (destroying it would
    // leave it listed on the thread that made it).
    void destroyEncoder(const void* handle);
    void destroyDecoder(const void* handle);
    // Thread-end steps: every decoder front to back, then every encoder.
    void destroyAll();

private:
    std::vector<std::unique_ptr<StreamDecoder>> m_decoders;
    std::vector<std::unique_ptr<StreamEncoder>> m_encoders;
};

}  // namespace vantel
