#pragma once
// Waiting for a condition with a generous deadline: tests check that a thing
// happens, never how fast (the machines are shared and noisy).

#include <chrono>
#include <functional>

namespace testsupport {

// Polls cond until it holds or the deadline passes; returns its last value.
bool waitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace testsupport
