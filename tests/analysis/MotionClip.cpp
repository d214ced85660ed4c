/*
 * Paints clips in which a textured square moves a fixed step per frame over a still background,
 * and computes reference optical-flow pictures from them. DecodeAll seeks to each frame in turn
 * and CurrentFrame copies it out of the video. PlainLoopFrames takes those copies, measures the
 * flow between neighbouring frames and draws it as line segments.
 */
#include "MotionClip.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "MoviraVideo.h"
#include "clips.h"
#include "movira.h"

namespace motionclip {

namespace {

// Smooth random texture with values in [low, high]: blurred noise, the same
// for every run.
cv::Mat Texture(int width, int height, double low, double high, uint64_t seed) {
    cv::Mat noise(height, width, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
    // Blurring narrows the range of the noise, so it is stretched afterwards: the smallest value
    // becomes low, the largest high.
    cv::normalize(noise, noise, low, high, cv::NORM_MINMAX);
    return noise;
}

// The bytes are blue, green, red. For t from 40 to 250 blue stays below 255; t = 40 gives 40, 54,
// 36.
void PutPixel(uint8_t* p, float t) {
    p[0] = cv::saturate_cast<uint8_t>(t);
    p[1] = cv::saturate_cast<uint8_t>(20 + 0.85f * t);
    p[2] = cv::saturate_cast<uint8_t>(0.9f * t);
}

}  // namespace

std::filesystem::path MakeMotionClip(const std::filesystem::path& dir, const std::string& name,
                                     const MotionSpec& spec) {
    const cv::Mat background = Texture(spec.width, spec.height, 40, 190, 7);
    const cv::Mat square = Texture(spec.squareSize, spec.squareSize, 175, 250, 11);
    testsupport::ClipSpec clip;
    clip.width = spec.width;
    clip.height = spec.height;
    clip.frames = spec.frames;
    return testsupport::makeClipWith(dir, name, clip, [&](std::vector<uint8_t>& img, int n) {
        const int sx = spec.squareX + n * spec.stepX;
        const int sy = spec.squareY + n * spec.stepY;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                // Coordinates within the square, so its texture travels with it. With the default
                // spec, frame 2 has its corner at (86, 64), and pixel (90, 70) reads column 4, row
                // 6.
                const int u = x - sx;
                const int v = y - sy;
                const bool inSquare =
                    u >= 0 && v >= 0 && u < spec.squareSize && v < spec.squareSize;
                PutPixel(&img[(static_cast<std::size_t>(y) * spec.width + x) * 3],
                         inSquare ? square.at<float>(v, u) : background.at<float>(y, x));
            }
    });
}

Bitmap CurrentFrame(void* video) {
    Bitmap b;
    b.width = static_cast<int>(qlGetWidth(video));
    b.height = static_cast<int>(qlGetHeight(video));
    b.stride = static_cast<std::size_t>(testsupport::paddedRowBytes(b.width));
    b.bytes.assign(qlGetFrame(video), qlGetFrame(video) + qlGetFrameByteSize(video));
    return b;
}

std::vector<Bitmap> DecodeAll(const std::filesystem::path& clip) {
    const auto video = testsupport::openVideo(clip);
    if (!video) throw std::runtime_error("cannot open " + clip.string());
    std::vector<Bitmap> frames;
    for (unsigned i = 0; i < qlGetFrameCount(video.get()); ++i) {
        qlSetPositionFrame(video.get(), i);
        frames.push_back(CurrentFrame(video.get()));
    }
    return frames;
}

std::vector<Bitmap> PlainLoopFrames(const std::filesystem::path& clip) {
    std::vector<Bitmap> out;
    cv::Mat previous;
    for (Bitmap& decoded : DecodeAll(clip)) {
        const int w = decoded.width;
        const int h = decoded.height;
        cv::Mat packed(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y)
            std::memcpy(packed.ptr(y), &decoded.bytes[y * decoded.stride], w * 3u);
        cv::Mat grey;
        cv::cvtColor(packed, grey, 7);
        // The first frame only supplies a grey image to compare with, so a one-frame clip yields
        // an empty result.
        if (!previous.empty()) {
            cv::Mat flow;
            cv::calcOpticalFlowFarneback(previous, grey, flow, 0.5, 7, 5, 20, 5, 1.1, 256);
            for (int y = 0; y < h; y += 10)
                for (int x = 0; x < w; x += 10) {
                    const cv::Point2f d = flow.at<cv::Point2f>(y, x);
                    // Rows run bottom first here, so a square moving down the picture gives a
                    // negative d.y. The casts cut towards zero: 83.7 becomes 83.
                    cv::line(packed, cv::Point(x, y),
                             cv::Point(static_cast<int>(x + d.x), static_cast<int>(y + d.y)),
                             cv::Scalar(255, 0, 0), 1, 8, 0);
                }
            for (int y = 0; y < h; ++y)
                std::memcpy(&decoded.bytes[y * decoded.stride], packed.ptr(y), w * 3u);
            out.push_back(std::move(decoded));
        }
        // This grey was made before the segments were drawn, so they do not disturb the next flow.
        previous = grey;
    }
    return out;
}

}  // namespace motionclip
