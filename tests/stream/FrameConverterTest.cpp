// Whole-frame conversion: depth changes through the 32-bit intermediate and
// resampling, checked against the resampling arithmetic written out plainly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "VideoInfo.h"
#include "ffFrameConverter.h"

using vantel::ffFrameConverter;
using vantel::frameByteSize;

namespace {

std::vector<uint8_t> convert(const zepVideoInfo& from, const zepVideoInfo& to,
                             const std::vector<uint8_t>& src) {
    ffFrameConverter conv(from, to);
    std::vector<uint8_t> dst(frameByteSize(to), 0xCC);
    conv.convert(src.data(), dst.data());
    return dst;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

struct PixelCase {
    const char* name;
    int fromDepth, toDepth;
    std::vector<uint8_t> in, out;
};

// One pixel through the whole converter, for the edge values of each format.
TEST(FrameConverterTest, SinglePixelDepthConversions) {
    const PixelCase cases[] = {
        {"565 white to 32", 0, 2, {0xFF, 0xFF}, {248, 252, 248, 255}},
        {"565 red to 32", 0, 2, {0x00, 0xF8}, {0, 0, 248, 255}},
        {"565 white to 24", 0, 1, {0xFF, 0xFF}, {248, 252, 248}},
        {"32 white to 565", 2, 0, {255, 255, 255, 0}, {0xFF, 0xFF}},
        {"24 white to 565", 1, 0, {255, 255, 255}, {0xFF, 0xFF}},
        {"32 to grey", 2, 3, {10, 200, 30, 255}, {105}},
        {"32 black alpha 0 to grey", 2, 3, {0, 0, 0, 0}, {0}},
        {"24 to grey", 1, 3, {10, 200, 30}, {105}},
        {"24 to 32 sets alpha", 1, 2, {1, 2, 3}, {1, 2, 3, 255}},
        {"32 to 24 drops alpha", 2, 1, {1, 2, 3, 4}, {1, 2, 3}},
        {"grey to 24", 3, 1, {9}, {9, 9, 9}},
        {"32 to 32 copies alpha", 2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert({1, 1, c.fromDepth, 0}, {1, 1, c.toDepth, 0}, c.in), c.out) << c.name;
    }
}

// Same size: no resampling, so every pixel maps to itself (a resample would
// blur random data); 24 -> 32 sets every alpha byte.
TEST(FrameConverterTest, SameSizeDoesNotResample) {
    const int w = 37, h = 11;
    auto src = randomBytes(w * h * 3, 1);
    auto to32 = convert({w, h, 1, 0}, {w, h, 2, 5}, src);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(to32[4 * i + 0], src[3 * i + 0]);
        ASSERT_EQ(to32[4 * i + 1], src[3 * i + 1]);
        ASSERT_EQ(to32[4 * i + 2], src[3 * i + 2]);
        ASSERT_EQ(to32[4 * i + 3], 255);
    }
    EXPECT_EQ(convert({w, h, 2, 0}, {w, h, 1, 0}, to32), src);
    auto src32 = randomBytes(w * h * 4, 2);
    EXPECT_EQ(convert({w, h, 2, 0}, {w, h, 2, 1}, src32), src32);
}

// The resampling arithmetic written out plainly, byte by byte: the reference
// for every size.
std::vector<uint8_t> referenceResize(const std::vector<uint8_t>& src, int W, int H, int dw,
                                     int dh) {
    std::vector<uint8_t> dst(size_t(dw) * dh * 4);
    const float sx = float(W) / float(dw), sy = float(H) / float(dh);
    auto clampX = [&](float v) { return v < 0 ? 0.0f : (v > float(W - 1) ? float(W - 1) : v); };
    auto clampY = [&](float v) { return v < 0 ? 0.0f : (v > float(H - 1) ? float(H - 1) : v); };
    for (int i = 0; i < dh; ++i) {
        const float yc = sy * float(i);
        const float y0 = clampY(sy * (float(i) - 0.5f)), y1 = clampY(sy * (float(i) + 0.5f));
        for (int j = 0; j < dw; ++j) {
            const float xc = sx * float(j);
            const float x0 = clampX(sx * (float(j) - 0.5f)), x1 = clampX(sx * (float(j) + 0.5f));
            auto at = [&](float x, float y) { return &src[(size_t(int(y)) * W + int(x)) * 4]; };
            const uint8_t *A = at(x0, y0), *B = at(x1, y0), *C = at(x0, y1), *D = at(x1, y1);
            const float area = (x1 - x0) * (y1 - y0);
            const float wA = (x1 - xc) * (y1 - yc), wB = (xc - x0) * (y1 - yc);
            const float wC = (x1 - xc) * (yc - y0), wD = (xc - x0) * (yc - y0);
            for (int k = 0; k < 4; ++k) {
                uint8_t& out = dst[(size_t(i) * dw + j) * 4 + k];
                // Where the arithmetic leaves it open: a zero area gives
                // pixel A's byte, values no 32-bit integer holds are
                // clamped first.
                float v = A[k] / area * wA + B[k] / area * wB + C[k] / area * wC +
                          D[k] / area * wD;
                v = std::min(std::max(v, -2147483520.0f), 2147483520.0f);
                out = area != 0.0f ? uint8_t(uint32_t(int32_t(v))) : A[k];
            }
        }
    }
    return dst;
}

TEST(FrameConverterTest, ResizeMatchesTheReferenceExactly) {
    struct {
        int W, H, dw, dh;
    } const sizes[] = {{8, 8, 4, 4},     {64, 48, 32, 24}, {1920, 1080, 1280, 720},
                       {100, 60, 33, 7}, {10, 10, 10, 3},  {5, 4, 17, 9},
                       {3, 3, 1, 1},     {1, 1, 4, 2},     {640, 480, 641, 479}};
    for (const auto& s : sizes) {
        auto src = randomBytes(size_t(s.W) * s.H * 4, unsigned(s.W + s.dw));
        const auto expected = referenceResize(src, s.W, s.H, s.dw, s.dh);
        const auto got = convert({s.W, s.H, 2, 0}, {s.dw, s.dh, 2, 0}, src);
        ASSERT_EQ(got.size(), expected.size());
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i) bad += got[i] != expected[i];
        EXPECT_EQ(bad, 0u) << s.W << "x" << s.H << " -> " << s.dw << "x" << s.dh;
    }
}

// Halving: interior pixels are the mean of the four source pixels at odd
// neighbours; pixel (0, 0) is source pixel (0, 0) alone.
TEST(FrameConverterTest, HalvingAveragesFourNeighbours) {
    const int W = 16, H = 12;
    auto src = randomBytes(W * H * 4, 3);
    auto dst = convert({W, H, 2, 0}, {W / 2, H / 2, 2, 0}, src);
    auto s = [&](int x, int y, int k) { return int(src[(y * W + x) * 4 + k]); };
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], s(0, 0, k));
    for (int i = 1; i < H / 2; ++i)
        for (int j = 1; j < W / 2; ++j)
            for (int k = 0; k < 4; ++k) {
                const int sum = s(2 * j - 1, 2 * i - 1, k) + s(2 * j + 1, 2 * i - 1, k) +
                                s(2 * j - 1, 2 * i + 1, k) + s(2 * j + 1, 2 * i + 1, k);
                ASSERT_EQ(dst[(i * (W / 2) + j) * 4 + k], sum / 4) << i << "," << j;
            }
}

// Depth and size together: 24-bit 4x4 to 16-bit 2x2 goes expand, resize,
// pack; the result equals doing the three steps by hand.
TEST(FrameConverterTest, DepthAndSizeChangeCompose) {
    auto src = randomBytes(4 * 4 * 3, 4);
    auto wide = convert({4, 4, 1, 0}, {4, 4, 2, 0}, src);
    auto small = convert({4, 4, 2, 0}, {2, 2, 2, 0}, wide);
    EXPECT_EQ(convert({4, 4, 1, 0}, {2, 2, 0, 0}, src), convert({2, 2, 2, 0}, {2, 2, 0, 0}, small));
    EXPECT_EQ(convert({4, 4, 1, 0}, {2, 2, 3, 0}, src), convert({2, 2, 2, 0}, {2, 2, 3, 0}, small));
}

TEST(FrameConverterTest, UnusableFormatsFailToBuild) {
    EXPECT_THROW(ffFrameConverter({4, 4, 7, 0}, {4, 4, 1, 0}), std::invalid_argument);
    EXPECT_THROW(ffFrameConverter({4, 4, 1, 0}, {4, 4, -1, 0}), std::invalid_argument);
    EXPECT_THROW(ffFrameConverter({0, 4, 1, 0}, {4, 4, 1, 0}), std::invalid_argument);
    EXPECT_THROW(ffFrameConverter({4, 4, 1, 0}, {-4, 4, 1, 0}), std::invalid_argument);
    // Scratch of 4 bytes per pixel past 32 bits.
    EXPECT_THROW(ffFrameConverter({65536, 16384, 1, 0}, {4, 4, 1, 0}), std::bad_alloc);
}

}  // namespace
