#pragma once
// Shared bits of the Vantel benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

// Best time of reps runs, in seconds (the least disturbed run on a shared
// machine).
inline double bestOf(int reps, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

int runBlockBench(const char* self, double seconds);
int runBlockReceiver(unsigned short port, double seconds);
int runConverterBench();

}  // namespace bench
