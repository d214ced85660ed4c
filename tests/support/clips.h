#pragma once
// Test clips made at test time with the ffmpeg command-line tool.
//
// Every frame carries its own number: the picture is a 4 x 4 grid of cells,
// cell k (row-major from the top-left) white when bit k of the frame number
// is set; the other cells hold a colour ramp (red grows to the right, blue
// grows downwards, green fixed at 40) so that a swapped channel order shows.
// The cells are large enough to survive lossy codecs at small sizes, so a
// test can prove it got frame n and not a neighbour.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ClipSpec {
    int width = 160;
    int height = 120;
    int frames = 30;
    int rateNum = 25;  // frame rate as a fraction
    int rateDen = 1;
    std::string container = "avi";  // file extension: avi, mp4, mkv, mov
    // ffmpeg output options choosing the codec, for example
    // "-c:v rawvideo -pix_fmt bgr24", "-c:v mjpeg -q:v 3",
    // "-c:v mpeg4 -bf 2 -g 12", "-c:v libx264 -pix_fmt yuv420p -g 30".
    std::string codecArgs = "-c:v rawvideo -pix_fmt bgr24";
};

// Draws frame n's picture, top row first, packed rows of B, G, R.
void drawFrame(std::vector<uint8_t>& topDownBgr, int width, int height, int n);

// Colour of the ramp under the cells at (u, v) in 0..1 (v from the top):
// what frame 0 shows there.
void rampColour(double u, double v, int& r, int& g, int& b);

// Packed top-down B, G, R rows to the bitmap layout (bottom row first, rows
// padded to 4 bytes), as Movira hands frames out.
std::vector<uint8_t> toBitmap(const uint8_t* topDownBgr, int width, int height);

// Frame n's picture in the bitmap layout.
std::vector<uint8_t> frameBitmap(int width, int height, int n);

// Frame n's picture as a stream receiver gets it from Tamber: top row
// first, packed rows of R, G, B.
std::vector<uint8_t> framePackedRgb(int width, int height, int n);

// Writes the clip to dir/name.<container> (the folder is created) and returns
// its path. Throws std::runtime_error when ffmpeg fails.
std::filesystem::path makeClip(const std::filesystem::path& dir, const std::string& name,
                               const ClipSpec& spec);

// Paints frame n into topDownBgr (packed rows, top row first, B, G, R; it
// arrives sized width x height x 3).
using FramePainter = std::function<void(std::vector<uint8_t>& topDownBgr, int n)>;

// makeClip with pictures of the caller's own (for example a known motion).
std::filesystem::path makeClipWith(const std::filesystem::path& dir, const std::string& name,
                                   const ClipSpec& spec, const FramePainter& paint);

// Reads the frame number back from a frame in the bitmap layout (bottom row
// first, B, G, R, rows padded to 4 bytes), as Movira hands frames out.
// Returns -1 when a cell is neither clearly white nor clearly dark.
int readFrameNumber(const uint8_t* bottomUpPaddedBgr, int width, int height);

// The same for a packed top-down image with the given bytes per pixel and
// byte offsets of the green channel (any channel order works: cells are
// told apart by green alone).
int readFrameNumberPacked(const uint8_t* topDown, int width, int height, int bytesPerPixel,
                          int greenOffset);

// A display matrix as the ffmpeg tool reads it: a, b, u, c, d, v, x, y, w
// (a..d, x, y in 16.16 fixed point, u, v, w in 2.30).
using DisplayMatrix = std::array<int32_t, 9>;
constexpr int32_t kMatrixOne = 1 << 16;
// A quarter turn clockwise to show upright, as phones write it for a
// picture filmed upright and stored sideways.
constexpr DisplayMatrix kPhoneQuarterTurn = {0, kMatrixOne, 0, -kMatrixOne, 0, 0, 0, 0, 1 << 30};

// Writes the matrix into the track header of an MP4 or MOV file with one
// track (this ffmpeg has no -display_rotation, and its muxer no longer
// takes a "rotate" tag). Throws std::runtime_error when the file has no
// track header.
void writeDisplayMatrix(const std::filesystem::path& file, const DisplayMatrix& matrix);

// A clip of makeClip's pictures as a phone stores what it films upright:
// upright gives the picture's size, frame count and codec (its container an
// MP4 or MOV); the file holds each picture turned a quarter anticlockwise,
// and kPhoneQuarterTurn to show it upright again.
std::filesystem::path makePhoneClip(const std::filesystem::path& dir, const std::string& name,
                                    const ClipSpec& upright);

// The text in single quotes for sh, whatever characters it holds.
std::string shellQuote(const std::string& text);

// Row length of the bitmap layout: 3 x width rounded up to a multiple of 4.
inline int paddedRowBytes(int width) { return (width * 3 + 3) & ~3; }

}  // namespace testsupport
