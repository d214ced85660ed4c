// Repacking a shown frame for the stream (B, G, R padded rows to packed
// R, G, B) costs how many plain copies of the same frame? Goal: at most 3.
// Best of many runs of each, interleaved, so a noisy neighbour on a shared
// machine hits both alike.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "StreamOutput.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double Seconds(F&& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the compiler from dropping a copy nobody reads.
void Consume(const unsigned char* p) { asm volatile("" : : "r"(p) : "memory"); }

void Measure(unsigned w, unsigned h) {
    const std::size_t srcBytes = StreamOutput::SourceRowBytes(w) * h;
    const std::size_t dstBytes = static_cast<std::size_t>(w) * h * 3;
    std::vector<unsigned char> src(srcBytes);
    for (std::size_t i = 0; i < srcBytes; ++i) {
        src[i] = static_cast<unsigned char>(i * 7 + i / 13);
    }
    std::vector<unsigned char> copy(srcBytes, 1);
    std::vector<unsigned char> dst(dstBytes, 1);

    double copyBest = 1e9;
    double fastBest = 1e9;
    double portableBest = 1e9;
    for (int run = 0; run < 200; ++run) {
        copyBest = std::min(copyBest, Seconds([&] {
                                std::memcpy(copy.data(), src.data(), srcBytes);
                                Consume(copy.data());
                            }));
        fastBest = std::min(fastBest, Seconds([&] {
                                StreamOutput::Repack(src.data(), w, h, dst.data());
                                Consume(dst.data());
                            }));
        portableBest = std::min(portableBest, Seconds([&] {
                                    StreamOutput::Repack(src.data(), w, h, dst.data(),
                                                         StreamOutput::RepackPath::Portable);
                                    Consume(dst.data());
                                }));
    }
    const double ratio = fastBest / copyBest;
    std::printf("%ux%u: memcpy %.3f ms, repack %.3f ms (%.2f x memcpy, goal <= 3: %s), "
                "portable rows %.3f ms (%.2f x)\n",
                w, h, copyBest * 1e3, fastBest * 1e3, ratio, ratio <= 3.0 ? "met" : "MISSED",
                portableBest * 1e3, portableBest / copyBest);
}

}  // namespace

int main() {
    Measure(1920, 1080);
    Measure(1280, 720);
    Measure(640, 480);
    return 0;
}
