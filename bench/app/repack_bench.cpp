// Reshaping a shown frame (B, G, R padded rows) costs how many plain copies
// of the bytes it writes? Repacked for the stream (packed R, G, B rows; goal:
// at most 3) and widened for the canvas's upload (four bytes a pixel; goal:
// at most 3, where GL's own conversion of three-byte pixels is several
// times slower). Anamorphic frames are stretched across to square pixels
// for the stream instead of repacked (packed R, G, B rows at the display
// width: as many copies as a plain repack would be at that width, so also
// goal at most 3). Best of many runs of each, interleaved, so a noisy
// neighbour on a shared machine hits all alike.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BitmapRows.h"
#include "PixelAspect.h"
#include "StreamOutput.h"
#include "StretchRows.h"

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

// One reshaping of a w x h frame into dstBytes, its fastest and its
// portable rows, against a memcpy of as many bytes.
template <typename Reshape>
void Measure(const char* name, unsigned w, unsigned h, std::size_t dstBytes, Reshape reshape) {
    const std::size_t srcBytes = StreamOutput::SourceRowBytes(w) * h;
    std::vector<unsigned char> src(srcBytes);
    for (std::size_t i = 0; i < srcBytes; ++i) {
        src[i] = static_cast<unsigned char>(i * 7 + i / 13);
    }
    std::vector<unsigned char> plain(dstBytes, 3);
    std::vector<unsigned char> copy(dstBytes, 1);
    std::vector<unsigned char> dst(dstBytes, 1);

    double copyBest = 1e9;
    double fastBest = 1e9;
    double portableBest = 1e9;
    for (int run = 0; run < 200; ++run) {
        copyBest = std::min(copyBest, Seconds([&] {
                                std::memcpy(copy.data(), plain.data(), dstBytes);
                                Consume(copy.data());
                            }));
        fastBest = std::min(fastBest, Seconds([&] {
                                reshape(src.data(), dst.data(), false);
                                Consume(dst.data());
                            }));
        portableBest = std::min(portableBest, Seconds([&] {
                                    reshape(src.data(), dst.data(), true);
                                    Consume(dst.data());
                                }));
    }
    const double ratio = fastBest / copyBest;
    std::printf(
        "%ux%u %s: memcpy %.3f ms, fastest rows %.3f ms (%.2f x memcpy, goal <= 3: %s), "
        "portable rows %.3f ms (%.2f x)\n",
        w, h, name, copyBest * 1e3, fastBest * 1e3, ratio, ratio <= 3.0 ? "met" : "MISSED",
        portableBest * 1e3, portableBest / copyBest);
}

void Measure(unsigned w, unsigned h) {
    Measure("repack", w, h, std::size_t{w} * h * 3,
            [w, h](const unsigned char* src, unsigned char* dst, bool portable) {
                StreamOutput::Repack(src, w, h, dst,
                                     portable ? StreamOutput::RepackPath::Portable
                                              : StreamOutput::RepackPath::Fastest);
            });
    Measure("widen", w, h, std::size_t{w} * h * 4,
            [w, h](const unsigned char* src, unsigned char* dst, bool portable) {
                WidenBitmapRows(src, static_cast<int>(w), static_cast<int>(h), false, dst,
                                portable ? WidenPath::Portable : WidenPath::Fastest);
            });
}

// A frame of anamorphic pixels stretched to its display width.
void MeasureStretch(unsigned w, unsigned h, PixelAspect aspect) {
    const unsigned sentW = DisplayWidth(w, aspect);
    StretchRows stretch;
    stretch.Prepare(w, sentW);
    char name[64];
    std::snprintf(name, sizeof name, "stretch %u:%u to %u", aspect.num, aspect.den, sentW);
    Measure(name, w, h, std::size_t{sentW} * h * 3,
            [&stretch, h](const unsigned char* src, unsigned char* dst, bool portable) {
                stretch.Run(src, h, dst,
                            portable ? StretchRows::Path::Portable : StretchRows::Path::Fastest);
            });
}

}  // namespace

int main() {
    MeasureStretch(1440, 1080, {4, 3});
    MeasureStretch(1920, 1080, {4, 3});
    MeasureStretch(720, 576, {16, 15});
    MeasureStretch(720, 576, {64, 45});
    MeasureStretch(720, 480, {10, 11});
    Measure(3840, 2160);
    Measure(1920, 1080);
    Measure(1280, 720);
    Measure(640, 480);
    return 0;
}
