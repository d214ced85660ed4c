// Widening Movira's frames (B, G, R, rows padded to 4 bytes) to the
// four-byte pixels the canvases upload.

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BitmapRows.h"

namespace {

constexpr uint8_t kPad = 0xee;     // fill bytes at the end of each source row
constexpr uint8_t kUnused = 0x5a;  // destination bytes beyond the image

// Byte c (0 blue, 1 green, 2 red) of source pixel (x, y): names its place.
uint8_t Channel(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 31 + c * 85 + 1); }

// Every width class of both row routines: below one block, blocks of 16
// and 4 pixels with tails of 1 to 3, widths whose rows carry fill bytes; in
// both byte orders. Every output byte is checked, and nothing is written
// past the image.
TEST(WidenBitmapRows, EveryByteForATableOfWidths) {
    const int widths[] = {1, 2, 3, 4, 5, 7, 15, 16, 17, 19, 32, 35, 101};
    const int h = 3;
    for (WidenPath path : {WidenPath::Fastest, WidenPath::Portable}) {
        for (bool swap : {false, true}) {
            for (int w : widths) {
                const std::size_t row = BitmapRowBytes(static_cast<std::size_t>(w));
                std::vector<uint8_t> src(row * h, kPad);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c) src[y * row + x * 3 + c] = Channel(x, y, c);
                const std::size_t image = static_cast<std::size_t>(w) * h * 4;
                std::vector<uint8_t> out(image + 64, kUnused);
                WidenBitmapRows(src.data(), w, h, swap, out.data(), path);

                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* px = &out[(static_cast<std::size_t>(y) * w + x) * 4];
                        const uint8_t want[4] = {Channel(x, y, swap ? 2 : 0), Channel(x, y, 1),
                                                 Channel(x, y, swap ? 0 : 2), 255};
                        for (int c = 0; c < 4; ++c)
                            if (px[c] != want[c] && ++wrong <= 3)
                                ADD_FAILURE()
                                    << "width " << w << " pixel " << x << "," << y << " byte " << c
                                    << " swap " << swap << " path " << static_cast<int>(path);
                    }
                EXPECT_EQ(wrong, 0) << "width " << w;
                for (std::size_t i = image; i < out.size(); ++i)
                    ASSERT_EQ(out[i], kUnused) << "width " << w << " wrote past the image at " << i;
            }
        }
    }
}

// Nothing to do for an empty image: the output is not touched.
TEST(WidenBitmapRows, EmptyImageWritesNothing) {
    const uint8_t src[4] = {1, 2, 3, kPad};
    uint8_t out[4] = {kUnused, kUnused, kUnused, kUnused};
    for (const auto& [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 1}}) {
        WidenBitmapRows(src, w, h, false, out);
        for (uint8_t b : out) EXPECT_EQ(b, kUnused) << w << " x " << h;
    }
}

}  // namespace
