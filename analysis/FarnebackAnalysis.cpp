#include "FarnebackAnalysis.h"

#include <climits>
#include <cmath>
#include <exception>
#include <optional>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "movira.h"

namespace {

// The flow settings the motion view was tuned with: a deep pyramid and many
// iterations, so that fast movement is still caught.
constexpr double kPyramidScale = 0.5;
constexpr int kLevels = 7;
constexpr int kWindowSize = 5;
constexpr int kIterations = 20;
constexpr int kPolyNeighbourhood = 5;
constexpr double kPolySigma = 1.1;
constexpr int kFlowFlags = cv::OPTFLOW_FARNEBACK_GAUSSIAN;
static_assert(kFlowFlags == 256);

// Frames are B, G, R, yet they are greyed with RGB's weights, so blue gets
// 0.299 and red 0.114: the vectors were tuned on that grey image.
constexpr int kGreyCode = cv::COLOR_RGB2GRAY;
static_assert(kGreyCode == 7);

// One pixel, value 255 in channel 0 (blue), 8-connected, whole pixels.
const cv::Scalar kVectorColour(255, 0, 0);
constexpr int kVectorThickness = 1;
constexpr int kVectorLineType = cv::LINE_8;
constexpr int kVectorShift = 0;

// What the run reads once and relies on for every frame.
struct Geometry {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row: 3 x width rounded up to 4
    unsigned frameCount = 0;
    unsigned byteSize = 0;
    bool operator==(const Geometry&) const = default;
};

// The video's geometry, or nothing when its buffer cannot hold 24-bit rows
// of its size (then a view on it would read past its end).
std::optional<Geometry> GeometryOf(void* video) {
    if (!video) return std::nullopt;
    const unsigned width = qlGetWidth(video);
    const unsigned height = qlGetHeight(video);
    if (width == 0 || height == 0 || width > INT_MAX / 3 || height > INT_MAX) return std::nullopt;
    Geometry g;
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    g.stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    g.frameCount = qlGetFrameCount(video);
    g.byteSize = qlGetFrameByteSize(video);
    if (g.byteSize < g.stride * height) return std::nullopt;
    return g;
}

// trunc(v) as an int. The flow never gets near the limits; they only keep
// the conversion defined, and are far enough out that the line is clipped
// at the image's edge all the same.
int DropFraction(float v, int fallback) {
    constexpr float kLimit = 1 << 24;
    if (std::isnan(v)) return fallback;
    if (v <= -kLimit) return -(1 << 24);
    if (v >= kLimit) return 1 << 24;
    return static_cast<int>(v);
}

}  // namespace

void FarnebackAnalysis::DrawFlow(cv::Mat& frame, const cv::Mat& flow) {
    if (frame.type() != CV_8UC3 || flow.type() != CV_32FC2 || flow.size() != frame.size()) return;
    for (int y = 0; y < frame.rows; y += kGridStep) {
        const auto* row = flow.ptr<cv::Vec2f>(y);
        for (int x = 0; x < frame.cols; x += kGridStep) {
            const cv::Vec2f d = row[x];
            // The sum is taken in float, then its fraction dropped.
            const cv::Point end(DropFraction(static_cast<float>(x) + d[0], x),
                                DropFraction(static_cast<float>(y) + d[1], y));
            cv::line(frame, cv::Point(x, y), end, kVectorColour, kVectorThickness, kVectorLineType,
                     kVectorShift);
        }
    }
}

FarnebackAnalysis::Result FarnebackAnalysis::Run(void* video, const ShowFrame& show,
                                                 const KeepGoing& keepGoing) {
    Result result;
    const std::optional<Geometry> geometry = GeometryOf(video);
    if (!geometry) return result;
    const Geometry& g = *geometry;
    const std::size_t showBytes = g.stride * static_cast<std::size_t>(g.height);

    // A failure inside OpenCV (out of memory on a huge clip) ends the run
    // quietly, as an interrupted one; it must not unwind through the
    // toolkit's event loop.
    try {
        cv::Mat current;   // grey image of frame i
        cv::Mat previous;  // grey image of frame i - 1; empty for frame 0
        cv::Mat flow;      // from frame i - 1 to frame i, per pixel
        for (unsigned i = 0; i < g.frameCount; ++i) {
            qlSetPositionFrame(video, i);
            unsigned char* pixels = qlGetFrame(video);
            if (!pixels) break;
            // A view, not a copy: the vectors go straight into the video's
            // buffer. Rows stay in the buffer's order (bottom row first).
            cv::Mat frame(g.height, g.width, CV_8UC3, pixels, g.stride);
            cv::cvtColor(frame, current, kGreyCode);
            if (!previous.empty()) {
                cv::calcOpticalFlowFarneback(previous, current, flow, kPyramidScale, kLevels,
                                             kWindowSize, kIterations, kPolyNeighbourhood,
                                             kPolySigma, kFlowFlags);
                DrawFlow(frame, flow);
                show(g.width, g.height, pixels, showBytes);
                result.framesShown = i;
                if (!keepGoing(i, g.frameCount)) {
                    result.stopped = i + 1 < g.frameCount;
                    return result;
                }
                // Same handle, yet another video behind it (closed and
                // reopened at the same address meanwhile): the view would
                // no longer fit its buffer.
                if (GeometryOf(video) != geometry) {
                    result.stopped = i + 1 < g.frameCount;
                    return result;
                }
            }
            // previous takes this frame's grey image; current's old memory
            // is reused for the next frame.
            cv::swap(previous, current);
        }
    } catch (const std::exception&) {
        result.stopped = true;
    }
    return result;
}
