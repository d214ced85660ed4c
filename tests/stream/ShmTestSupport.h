#pragma once
// Helpers for the shared-memory tests: block names, deadline polling (never
// timing assertions) and child processes that are always reaped; the shared
// ones live in tests/support.

#include <chrono>
#include <functional>

#include "Child.h"
#include "SharedBlocks.h"
#include "WaitUntil.h"

namespace shmtest {

// Every test uses its own block number, so tests can run in parallel.
constexpr unsigned short kBasePort = 40000;

using testsupport::blockExists;
using testsupport::blockName;
using testsupport::blockPath;
using testsupport::blockU32At;
using testsupport::Child;
using testsupport::readBlockFile;
using testsupport::removeBlock;

// Polls until pred holds or a generous deadline passes ("recovers", not "is
// fast": the machines are shared and noisy).
inline bool eventually(const std::function<bool()>& pred, double seconds = 10.0) {
    return testsupport::waitUntil(pred, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::duration<double>(seconds)));
}

}  // namespace shmtest
