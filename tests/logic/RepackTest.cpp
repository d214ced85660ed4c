// The repack of a Movira frame (B, G, R, padded rows) into the sent frame
// (R, G, B, packed rows, same row order).

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "StreamOutput.h"

namespace {

using Path = StreamOutput::RepackPath;

constexpr uint8_t kPad = 0xee;     // fill bytes at the end of each source row
constexpr uint8_t kUnused = 0x5a;  // destination bytes beyond the frame

// Source pixel (x, y) of row y as stored: B, G, R bytes that name their place.
uint8_t Channel(unsigned x, unsigned y, unsigned c) {
    return static_cast<uint8_t>(x * 7 + y * 31 + c * 85 + 1);
}

std::vector<uint8_t> Source(unsigned w, unsigned h) {
    const std::size_t row = StreamOutput::SourceRowBytes(w);
    std::vector<uint8_t> src(row * h, kPad);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                src[y * row + x * 3 + c] = Channel(x, y, c);
            }
        }
    }
    return src;
}

// Source row length: 3 x width rounded up to 4.
TEST(Repack, SourceRowBytes) {
    const unsigned widths[] = {1, 2, 3, 4, 5, 101, 320, 1920};
    const std::size_t rows[] = {4, 8, 12, 12, 16, 304, 960, 5760};
    for (std::size_t i = 0; i < std::size(widths); ++i) {
        EXPECT_EQ(StreamOutput::SourceRowBytes(widths[i]), rows[i]) << widths[i];
    }
}

// Explicit bytes for the smallest frames, padding and all.
TEST(Repack, ExactBytesOfTinyFrames) {
    for (Path path : {Path::Fastest, Path::Portable}) {
        // 1 x 2: rows of 4 bytes, one pad byte each; bottom row stays first.
        const uint8_t src1[] = {1, 2, 3, kPad, 4, 5, 6, kPad};
        uint8_t dst1[7];
        std::fill(std::begin(dst1), std::end(dst1), kUnused);
        StreamOutput::Repack(src1, 1, 2, dst1, path);
        EXPECT_EQ(std::vector<uint8_t>(dst1, dst1 + 7),
                  (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, kUnused}));

        // 2 x 1: a row of 6 bytes padded to 8.
        const uint8_t src2[] = {10, 20, 30, 40, 50, 60, kPad, kPad};
        uint8_t dst2[6] = {};
        StreamOutput::Repack(src2, 2, 1, dst2, path);
        EXPECT_EQ(std::vector<uint8_t>(dst2, dst2 + 6),
                  (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    }
}

// Every width class: tails of 0 to 5 pixels after the blocks, 101 pixels
// (304-byte source rows, 303-byte sent rows) and 320. Each output byte is
// checked, and nothing is written past the frame.
TEST(Repack, EveryByteForATableOfWidths) {
    const unsigned widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 101, 320};
    const unsigned h = 3;
    for (Path path : {Path::Fastest, Path::Portable}) {
        for (unsigned w : widths) {
            const std::vector<uint8_t> src = Source(w, h);
            const std::size_t frame = static_cast<std::size_t>(w) * h * 3;
            std::vector<uint8_t> dst(frame + 16, kUnused);
            StreamOutput::Repack(src.data(), w, h, dst.data(), path);
            int wrong = 0;
            for (unsigned y = 0; y < h; ++y) {
                for (unsigned x = 0; x < w; ++x) {
                    for (unsigned c = 0; c < 3; ++c) {
                        const uint8_t want = Channel(x, y, 2 - c);
                        if (dst[(y * w + x) * 3 + c] != want && ++wrong <= 3) {
                            ADD_FAILURE() << "width " << w << " pixel " << x << "," << y << " byte "
                                          << c << " path " << static_cast<int>(path);
                        }
                    }
                }
            }
            for (std::size_t i = frame; i < dst.size(); ++i) {
                EXPECT_EQ(dst[i], kUnused) << "width " << w << " wrote past the frame at " << i;
            }
            EXPECT_EQ(wrong, 0) << "width " << w;
        }
    }
}

// A 101-pixel row: the 304th source byte is fill, the sent row is 303 bytes
// and the second row starts right after it.
TEST(Repack, Width101DropsTheRowFill) {
    const std::vector<uint8_t> src = Source(101, 2);
    ASSERT_EQ(src.size(), 608u);
    EXPECT_EQ(src[303], kPad);
    std::vector<uint8_t> dst(606);
    StreamOutput::Repack(src.data(), 101, 2, dst.data());
    EXPECT_EQ(dst[300], Channel(100, 0, 2));  // last pixel of row 0: R first
    EXPECT_EQ(dst[302], Channel(100, 0, 0));
    EXPECT_EQ(dst[303], Channel(0, 1, 2));  // row 1 follows with no gap
    EXPECT_EQ(dst[305], Channel(0, 1, 0));
}

}  // namespace
