// Converter throughput against OpenCV on the same 1920x1080 frames: depth
// conversions 24->32, 16->24, 32->8, and resizes down by 1.5 (1920x1080 ->
// 1280x720), by 3, by an odd ratio, and up by 4/3, against cv::resize with
// INTER_LINEAR; the first of them also through the resizer's narrower kernels.
// OpenCV is measured single-threaded (the converter is) and with its default
// threads, for reference.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "Bench.h"
#include "VideoInfo.h"
#include "ffFrameConverter.h"

namespace bench {

namespace {

constexpr int kW = 1920, kH = 1080, kReps = 10, kRounds = 4;

struct Row {
    const char* name;
    int fromDepth, toDepth, toW, toH;
    int cvType, cvCode;  // cvCode < 0: resize
    vantel::ResizeKernel kernel = vantel::ResizeKernel::Widest;
};

// Best times of ours and of OpenCV: runs of kReps each, the runs alternating
// so that both see the same load on a shared machine.
struct Times {
    double ours = 1e30, cvSingle = 1e30, cvDefault = 1e30;
};

Times measure(const Row& r, std::vector<uint8_t>& src) {
    vantel::ffFrameConverter conv({kW, kH, r.fromDepth, 0}, {r.toW, r.toH, r.toDepth, 0});
    std::vector<uint8_t> dst(vantel::frameByteSize({r.toW, r.toH, r.toDepth, 0}));
    cv::Mat in(kH, kW, r.cvType, src.data()), out;
    auto openCv = [&] {
        if (r.cvCode >= 0)
            cv::cvtColor(in, out, r.cvCode);
        else
            cv::resize(in, out, cv::Size(r.toW, r.toH), 0, 0, cv::INTER_LINEAR);
    };
    const int threads = cv::getNumThreads();
    vantel::limitResizeKernel(r.kernel);
    conv.convert(src.data(), dst.data());
    openCv();
    Times t;
    for (int round = 0; round < kRounds; ++round) {
        t.ours = std::min(t.ours, bestOf(kReps, [&] { conv.convert(src.data(), dst.data()); }));
        cv::setNumThreads(1);
        t.cvSingle = std::min(t.cvSingle, bestOf(kReps, openCv));
        cv::setNumThreads(threads);
        t.cvDefault = std::min(t.cvDefault, bestOf(kReps, openCv));
    }
    vantel::limitResizeKernel(vantel::ResizeKernel::Widest);
    return t;
}

}  // namespace

int runConverterBench() {
    std::vector<uint8_t> src(size_t(kW) * kH * 4);
    std::mt19937 rng(1);
    for (auto& b : src) b = uint8_t(rng());
    const Row rows[] = {
        {"24 -> 32", 1, 2, kW, kH, CV_8UC3, cv::COLOR_BGR2BGRA},
        {"16 -> 24", 0, 1, kW, kH, CV_8UC2, cv::COLOR_BGR5652BGR},
        {"32 -> 8", 2, 3, kW, kH, CV_8UC4, cv::COLOR_BGRA2GRAY},
        {"resize 32-bit 1920x1080 -> 1280x720", 2, 2, 1280, 720, CV_8UC4, -1},
        {"resize 32-bit 1920x1080 -> 640x360", 2, 2, 640, 360, CV_8UC4, -1},
        {"resize 32-bit 1920x1080 -> 1001x563", 2, 2, 1001, 563, CV_8UC4, -1},
        {"resize 32-bit 1920x1080 -> 2560x1440", 2, 2, 2560, 1440, CV_8UC4, -1},
        {"resize 24-bit 1920x1080 -> 1280x720", 1, 1, 1280, 720, CV_8UC3, -1},
        {"  the same 32-bit, AVX2 kernel", 2, 2, 1280, 720, CV_8UC4, -1,
         vantel::ResizeKernel::Avx2},
        {"  the same 32-bit, plain code", 2, 2, 1280, 720, CV_8UC4, -1,
         vantel::ResizeKernel::Plain},
    };
    std::printf(
        "Converter, 1920x1080 source, Mpixel/s (source pixels), best of\n%d runs in %d alternating "
        "rounds\n",
        kReps, kRounds);
    std::printf("  %-38s %9s %12s %12s %9s\n", "", "Vantel", "OpenCV x1", "OpenCV", "ratio x1");
    for (const auto& r : rows) {
        const double mpix = kW * kH / 1e6;
        const Times t = measure(r, src);
        std::printf("  %-38s %9.0f %12.0f %12.0f %9.2f\n", r.name, mpix / t.ours, mpix / t.cvSingle,
                    mpix / t.cvDefault, t.cvSingle / t.ours);
    }
    std::printf(
        "  (ratio x1: Vantel speed / single-threaded OpenCV; goal >= 1 for every row but\n"
        "   the narrower resize kernels', which show what a processor without AVX-512 gets.\n"
        "   OpenCV's 32 -> 8 weighs the channels, Vantel's takes the min/max midpoint;\n"
        "   its resize is bilinear in fixed point, Vantel's the exact float arithmetic.)\n");
    return 0;
}

}  // namespace bench
