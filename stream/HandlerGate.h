#pragma once
// Keeps completion handlers off an object that was closed or destroyed
// since they were armed. The object and its handlers share the gate: the
// object does all its socket work under mutex(), close() (under the mutex)
// moves the generation on, and a handler wrapped by guard() locks the mutex
// and runs only if the generation it was armed in is still current. So a
// handler that completes later touches nothing of the object, which may be
// gone by then.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace vantel {

class HandlerGate {
public:
    std::mutex& mutex() { return m_mutex; }

    // Under mutex(): handlers armed before this point find another
    // generation and leave.
    void close() { ++m_generation; }

    // Under mutex(): the handler to arm now. It runs handler(args...) under
    // the mutex, and only while no close() came in between.
    template <class Handler>
    static auto guard(std::shared_ptr<HandlerGate> gate, Handler handler) {
        const uint64_t generation = gate->m_generation;
        return [gate = std::move(gate), generation,
                handler = std::move(handler)](auto&&... args) mutable {
            std::lock_guard lock(gate->m_mutex);
            if (generation == gate->m_generation) handler(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::mutex m_mutex;
    uint64_t m_generation = 0;
};

}  // namespace vantel
