#pragma once
// Clips with a known motion for the optical-flow tests and benchmark, and the
// frames a plain OpenCV loop makes of them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace motionclip {

// A bright textured square moving by (stepX, stepY) pixels per frame (top-down
// picture coordinates) over a still textured background. Raw BGR24 in AVI,
// so every pixel arrives exactly. No pixel is pure blue (255, 0, 0), the
// colour of the drawn vectors, and green never falls below 20.
struct MotionSpec {
    int width = 320;
    int height = 240;
    int frames = 4;
    int stepX = 3;
    int stepY = 2;
    int squareX = 80;  // top-left corner of the square in frame 0
    int squareY = 60;
    int squareSize = 100;
};

std::filesystem::path MakeMotionClip(const std::filesystem::path& dir, const std::string& name,
                                     const MotionSpec& spec);

// One frame in the bitmap layout: rows bottom first, padded to 4 bytes.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int row) const { return &bytes[row * stride + x * 3u]; }
    bool IsVectorColour(int x, int row) const {
        const uint8_t* p = At(x, row);
        return p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
};

// The frame now in the video's buffer.
Bitmap CurrentFrame(void* video);

// Every frame of the clip as Movira decodes it.
std::vector<Bitmap> DecodeAll(const std::filesystem::path& clip);

// Frames 1 .. n-1 of the clip with their vectors, made by the motion view's
// calls written out plainly on packed (unpadded) copies of the decoded frames:
// RGB-to-grey, Farneback (0.5, 7, 5, 20, 5, 1.1, Gaussian), segments every
// 10 pixels to the truncated end point. Padding bytes are those decoded.
std::vector<Bitmap> PlainLoopFrames(const std::filesystem::path& clip);

}  // namespace motionclip
