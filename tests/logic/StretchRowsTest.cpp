// Widening frames to square pixels for the stream: every sent byte against
// a linear mix worked out here in double precision (centres aligned, edges
// repeated), and the fast routine against the portable one byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BitmapRows.h"
#include "PixelAspect.h"
#include "StretchRows.h"

namespace {

// Bitmap rows (B, G, R, padded) whose bytes change sharply and smoothly.
std::vector<unsigned char> Rows(unsigned w, unsigned h) {
    std::vector<unsigned char> rows(BitmapRowBytes(w) * h, 0xEE);  // padding stands out
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < 3; ++c)
                rows[y * BitmapRowBytes(w) + x * 3 + c] = static_cast<unsigned char>(
                    (x * 37 + y * 11 + c * 80) % 256 ^ (x % 5 == 0 ? 0xFF : 0));
    return rows;
}

// Packed R, G, B rows of sentW: each the mix of the stored pixels around
// (x + 1/2) x storedW / sentW - 1/2.
std::vector<double> Reference(const std::vector<unsigned char>& rows, unsigned w, unsigned h,
                              unsigned sentW) {
    std::vector<double> out(std::size_t{sentW} * h * 3);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = rows.data() + y * BitmapRowBytes(w);
        for (unsigned x = 0; x < sentW; ++x) {
            const double at = std::clamp((x + 0.5) * w / sentW - 0.5, 0.0, w - 1.0);
            const unsigned left = static_cast<unsigned>(at);
            const unsigned right = std::min(left + 1, w - 1);
            const double t = at - left;
            for (unsigned c = 0; c < 3; ++c) {
                const double a = row[left * 3 + 2 - c];
                const double b = row[right * 3 + 2 - c];
                out[(std::size_t{y} * sentW + x) * 3 + c] = a + (b - a) * t;
            }
        }
    }
    return out;
}

TEST(StretchRows, EverySentByteIsTheLinearMixWithinOne) {
    struct Case {
        unsigned w, h;
        PixelAspect aspect;
    };
    const Case cases[] = {
        {720, 2, {4, 3}},   // anamorphic 16:9 stored 4:3: 960
        {96, 5, {4, 3}},    // 128
        {90, 3, {16, 15}},  // PAL DV 4:3: 96
        {90, 3, {64, 45}},  // PAL DV 16:9: 128
        {101, 3, {8, 9}},   // NTSC DV 4:3, narrowed: 90
        {7, 2, {3, 1}},     // a few columns, widened a lot: 21
        {31, 2, {1, 3}},    // narrowed a lot: 10
        {1, 2, {2, 1}},     // one stored column
        {2, 2, {1, 4}},     // one sent column
    };
    for (const Case& c : cases) {
        const unsigned sentW = DisplayWidth(c.w, c.aspect);
        SCOPED_TRACE(std::to_string(c.w) + " -> " + std::to_string(sentW));
        const std::vector<unsigned char> rows = Rows(c.w, c.h);
        const std::vector<double> want = Reference(rows, c.w, c.h, sentW);
        StretchRows stretch;
        stretch.Prepare(c.w, sentW);
        for (StretchRows::Path path : {StretchRows::Path::Portable, StretchRows::Path::Fastest}) {
            // One byte past the frame shows a write outside it.
            std::vector<unsigned char> got(want.size() + 1, 0x5A);
            stretch.Run(rows.data(), c.h, got.data(), path);
            EXPECT_EQ(got.back(), 0x5A) << "wrote past the frame";
            int worst = 0;
            std::size_t worstAt = 0;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const int off = std::abs(got[i] - static_cast<int>(std::lround(want[i])));
                if (off > worst) {
                    worst = off;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst, 1) << "byte " << worstAt << " path "
                                << (path == StretchRows::Path::Fastest ? "fastest" : "portable");
        }
    }
}

// The fast routine gives the portable one's bytes exactly, on widths that
// end its blocks at every place in a row, and is safe to reuse across sizes.
TEST(StretchRows, FastestEqualsPortable) {
    StretchRows stretch;
    for (unsigned w = 5; w < 70; w += 3) {
        for (const PixelAspect aspect :
             {PixelAspect{4, 3}, PixelAspect{16, 15}, PixelAspect{64, 45}, PixelAspect{10, 11}}) {
            const unsigned sentW = DisplayWidth(w, aspect);
            SCOPED_TRACE(std::to_string(w) + " -> " + std::to_string(sentW));
            const std::vector<unsigned char> rows = Rows(w, 3);
            stretch.Prepare(w, sentW);
            std::vector<unsigned char> portable(std::size_t{sentW} * 3 * 3);
            std::vector<unsigned char> fastest(portable.size(), 0);
            stretch.Run(rows.data(), 3, portable.data(), StretchRows::Path::Portable);
            stretch.Run(rows.data(), 3, fastest.data(), StretchRows::Path::Fastest);
            EXPECT_EQ(fastest, portable);
        }
    }
}

TEST(StretchRows, DisplayWidthRoundsAndKeepsSquarePixels) {
    EXPECT_EQ(DisplayWidth(720, {4, 3}), 960u);
    EXPECT_EQ(DisplayWidth(720, {16, 15}), 768u);
    EXPECT_EQ(DisplayWidth(720, {64, 45}), 1024u);
    EXPECT_EQ(DisplayWidth(720, {10, 11}), 655u);  // 654.5 rounds up
    EXPECT_EQ(DisplayWidth(1920, {1, 1}), 1920u);
    EXPECT_EQ(DisplayWidth(1920, {3, 3}), 1920u);
    EXPECT_EQ(DisplayWidth(2, {1, 10}), 1u);  // never none
    EXPECT_EQ(DisplayWidth(0, {4, 3}), 0u);
}

}  // namespace
