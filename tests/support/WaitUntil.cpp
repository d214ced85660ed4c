/*
 * Polls about once a millisecond on the steady clock, which wall-clock changes don't move.
 */
#include "WaitUntil.h"

#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        // Catches a condition met during the last sleep.
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
