// Frames analysed per second by the motion view (FarnebackAnalysis::Run)
// against a plain OpenCV loop making the same calls on the same frames of
// the same clip, in the same run: seek, view, RGB-to-grey, Farneback, draw.
// All hand each finished frame to a stand-in for the canvas that copies it,
// as the canvas's upload does. The view runs twice: with one flow at a time
// (the plain loop's order of work) and with one flow per hardware thread.
//
//   farneback_bench [clip folder]   (default: /tmp/tamber-bench-analysis)
//
// The clip (640x480, 30 frames of ffmpeg's moving test picture, MPEG-4 in
// AVI) is made with the ffmpeg tool when missing. The loops take turns,
// best of three each, so that a busy spell of the shared machine hits both
// alike; rates per second of wall time and of CPU time (all threads). The
// plain loop's time split (decode, grey, flow, draw) shows how much of the
// work could overlap the flow at all. Every frame the view shows is checked
// against the plain loop's, byte for byte. CPU time counts all threads, so
// the CPU rate of the overlapped view says how much work it adds; its wall
// rate how much it gains from a second core (none when the machine is busy).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "BenchSupport.h"
#include "analysis/FarnebackAnalysis.h"
#include "movira.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 30;
constexpr int kRounds = 3;

using bench::cpuNow;
using bench::wallNow;

struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
    int frames = 0;
    double fps() const { return frames / wall; }
    double cpuFps() const { return frames / cpu; }
};

struct Split {
    double decode = 0, grey = 0, flow = 0, draw = 0, show = 0;
};

// The canvas's part: one copy of the frame's bytes per shown frame.
struct Sink {
    std::vector<unsigned char> canvas;
    std::vector<uint64_t> hashes;
    bool keepHashes = false;
    void Show(const unsigned char* pixels, std::size_t bytes) {
        canvas.assign(pixels, pixels + bytes);
        if (!keepHashes) return;
        uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < bytes; ++i) h = (h ^ pixels[i]) * 1099511628211ull;
        hashes.push_back(h);
    }
};

// The same calls as the view, written out plainly.
void plainLoop(void* video, Sink& sink, Split* split) {
    const int w = static_cast<int>(qlGetWidth(video));
    const int h = static_cast<int>(qlGetHeight(video));
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    const unsigned n = qlGetFrameCount(video);
    cv::Mat grey, previous, flow;
    for (unsigned i = 0; i < n; ++i) {
        double t = wallNow();
        const auto lap = [&](double* into) {
            const double now = wallNow();
            if (split) *into += now - t;
            t = now;
        };
        qlSetPositionFrame(video, i);
        cv::Mat frame(h, w, CV_8UC3, qlGetFrame(video), stride);
        lap(split ? &split->decode : nullptr);
        cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
        lap(split ? &split->grey : nullptr);
        if (!previous.empty()) {
            cv::calcOpticalFlowFarneback(previous, grey, flow, 0.5, 7, 5, 20, 5, 1.1,
                                         cv::OPTFLOW_FARNEBACK_GAUSSIAN);
            lap(split ? &split->flow : nullptr);
            for (int y = 0; y < h; y += 10)
                for (int x = 0; x < w; x += 10) {
                    const cv::Point2f d = flow.at<cv::Point2f>(y, x);
                    cv::line(frame, cv::Point(x, y),
                             cv::Point(static_cast<int>(x + d.x), static_cast<int>(y + d.y)),
                             cv::Scalar(255, 0, 0), 1, cv::LINE_8, 0);
                }
            lap(split ? &split->draw : nullptr);
            sink.Show(frame.data, stride * h);
            lap(split ? &split->show : nullptr);
        }
        grey.copyTo(previous);
    }
}

void viewLoop(void* video, Sink& sink, unsigned flowsInFlight) {
    FarnebackAnalysis::Run(
        video,
        [&](int, int, const unsigned char* p, const unsigned char*, std::size_t bytes) {
            sink.Show(p, bytes);
        },
        [](unsigned, unsigned) { return true; }, flowsInFlight);
}

template <typename Loop>
void timeOnce(const fs::path& clip, Timing& best, Loop loop) {
    void* video = qlOpen(clip.wstring().c_str());
    if (!video) return;
    Sink sink;
    const double w0 = wallNow();
    const double c0 = cpuNow();
    loop(video, sink);
    const double wall = wallNow() - w0;
    const double cpu = cpuNow() - c0;
    best.frames = static_cast<int>(qlGetFrameCount(video)) - 1;
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, cpu);
    qlClose(video);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tamber-bench-analysis");
    fs::create_directories(dir);
    const fs::path clip = dir / ("testsrc2_640x480_" + std::to_string(kFrames) + "f_mpeg4.avi");
    if (!bench::makeClip(clip, "testsrc2=size=640x480:rate=25", kFrames, "-c:v mpeg4 -q:v 3")) {
        std::printf("cannot make the clip (is ffmpeg installed?)\n");
        return 1;
    }

    const unsigned parallel = FarnebackAnalysis::DefaultFlowsInFlight();
    // Same output, byte for byte, before anything is timed.
    void* video = qlOpen(clip.wstring().c_str());
    if (!video) {
        std::printf("cannot open %s\n", clip.c_str());
        return 1;
    }
    Sink plainOut;
    plainOut.keepHashes = true;
    Split split;
    plainLoop(video, plainOut, &split);
    qlClose(video);
    bool same = !plainOut.hashes.empty();
    for (unsigned flows : {1u, parallel}) {
        Sink viewOut;
        viewOut.keepHashes = true;
        video = qlOpen(clip.wstring().c_str());
        viewLoop(video, viewOut, flows);
        qlClose(video);
        same = same && viewOut.hashes == plainOut.hashes;
    }
    std::printf("640x480, %zu frames shown of %d, identical to the plain loop's: %s\n",
                plainOut.hashes.size(), kFrames, same ? "yes" : "NO");
    const double total = split.decode + split.grey + split.flow + split.draw + split.show;
    std::printf(
        "plain loop time split: decode %.1f%%, grey %.1f%%, flow %.1f%%, draw %.1f%%, "
        "show %.1f%%\n",
        100 * split.decode / total, 100 * split.grey / total, 100 * split.flow / total,
        100 * split.draw / total, 100 * split.show / total);

    Timing plain, serial, overlapped;
    for (int round = 0; round < kRounds; ++round) {
        timeOnce(clip, plain, [](void* v, Sink& s) { plainLoop(v, s, nullptr); });
        timeOnce(clip, serial, [](void* v, Sink& s) { viewLoop(v, s, 1); });
        timeOnce(clip, overlapped, [&](void* v, Sink& s) { viewLoop(v, s, parallel); });
    }
    char label[64];
    std::snprintf(label, sizeof label, "view, %u flows", parallel);
    std::printf("  %-16s %8s %8s\n", "", "fps", "cpu-fps");
    std::printf("  %-16s %8.2f %8.2f\n", "plain loop", plain.fps(), plain.cpuFps());
    std::printf("  %-16s %8.2f %8.2f\n", "view, 1 flow", serial.fps(), serial.cpuFps());
    std::printf("  %-16s %8.2f %8.2f\n", label, overlapped.fps(), overlapped.cpuFps());
    std::printf("view (1 flow) / plain: %.3f (wall), %.3f (cpu); goal >= 0.95\n",
                serial.fps() / plain.fps(), serial.cpuFps() / plain.cpuFps());
    std::printf(
        "view (%u flows) / plain: %.3f (wall), %.3f (cpu); goal >= 0.95, more with idle "
        "cores\n",
        parallel, overlapped.fps() / plain.fps(), overlapped.cpuFps() / plain.cpuFps());
    return same ? 0 : 1;
}
