// Pixel accessors: per-pixel arithmetic of each format, range checks, and the
// whole-frame helpers agreeing with the per-pixel operations.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <random>
#include <vector>

#include "ffFrameBuffer.h"

using vantel::createFrameBuffer;
using vantel::ffFrameBuffer;

namespace {

using Px = std::array<uint8_t, 4>;

// The defaults give a 4 by 3 image. An unknown depth code comes back as an empty pointer, which
// the factory test relies on.
std::unique_ptr<ffFrameBuffer> make(int depth, int w = 4, int h = 3) {
    return createFrameBuffer(zepVideoInfo{w, h, depth, 0});
}

// The stored bytes are in memory order and the 32-bit pixel is blue, green, red, alpha. A 565
// value has its low byte first, so {0x00, 0xF8} is 0xF800, whose top five bits are red.
struct ReadCase {
    const char* name;
    int depth;
    std::vector<uint8_t> stored;  // one pixel as stored
    Px expected;                  // as a 32-bit pixel
};

// Reading a pixel gives the expected 32-bit value (a wrong shift or a
// refilled low bit shows here).
TEST(FrameBufferTest, GetPixelConvertsEachFormatTo32Bit) {
    // The 565 channels are shifted up and their low bits stay zero: five bits of ones give 31 << 3
    // = 248, six give 63 << 2 = 252. Refilled low bits would give 255 for both.
    const ReadCase cases[] = {
        {"grey", 3, {77}, {77, 77, 77, 255}},
        {"565 white has unfilled low bits", 0, {0xFF, 0xFF}, {248, 252, 248, 255}},
        {"565 pure red", 0, {0x00, 0xF8}, {0, 0, 248, 255}},
        {"565 pure green", 0, {0xE0, 0x07}, {0, 252, 0, 255}},
        {"565 pure blue", 0, {0x1F, 0x00}, {248, 0, 0, 255}},
        {"24-bit gets alpha 255", 1, {1, 2, 3}, {1, 2, 3, 255}},
        {"32-bit unchanged", 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto fb = make(c.depth, 1, 1);
        // No expected pixel holds a 9, so a channel that getPixel leaves unwritten fails the
        // comparison.
        Px out{9, 9, 9, 9};
        EXPECT_EQ(fb->getPixel(c.stored.data(), 0, 0, out.data()), 0) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// The length of expected is also the size of the buffer written to, so it must equal the format's
// bytes per pixel.
struct WriteCase {
    const char* name;
    int depth;
    Px in;
    std::vector<uint8_t> expected;
};

TEST(FrameBufferTest, SetPixelPacks32BitIntoEachFormat) {
    // Grey is halfway between the smallest and largest colour channel, rounded down: {10, 200, 30}
    // gives (10 + 200) / 2 = 105, and {255, 255, 254} gives 509 / 2 = 254. Counting alpha 0 as a
    // channel would turn the latter into 127.
    const WriteCase cases[] = {
        {"grey is midpoint of min and max", 3, {10, 200, 30, 255}, {105}},
        {"grey of black with alpha 0", 3, {0, 0, 0, 0}, {0}},
        {"grey ignores alpha", 3, {255, 255, 254, 0}, {254}},
        {"565 white", 0, {255, 255, 255, 7}, {0xFF, 0xFF}},
        {"565 drops low bits", 0, {7, 3, 7, 255}, {0x00, 0x00}},
        {"565 red", 0, {0, 0, 255, 255}, {0x00, 0xF8}},
        {"24-bit drops alpha", 1, {1, 2, 3, 4}, {1, 2, 3}},
        {"32-bit unchanged", 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto fb = make(c.depth, 1, 1);
        std::vector<uint8_t> stored(c.expected.size(), 0xAA);
        EXPECT_EQ(fb->setPixel(stored.data(), 0, 0, c.in.data()), 0) << c.name;
        EXPECT_EQ(stored, c.expected) << c.name;
    }
}

// A pixel just outside the image must be refused without touching memory:
// x == width would otherwise land in the next row, y == height past the end.
TEST(FrameBufferTest, OutOfRangePixelIsRefusedAndNothingWritten) {
    for (int depth = 0; depth <= 3; ++depth) {
        auto fb = make(depth, 4, 3);
        // Sized for the widest format, 48 bytes, plus 8 spare. A 32-bit write at (0, 3) would land
        // at byte 48, inside the spare bytes, where the comparison with the copy finds it.
        std::vector<uint8_t> image(4 * 3 * 4 + 8, 0x5A);
        const auto before = image;
        Px px{1, 2, 3, 4};
        // 0xFFFFFFFF is -1 when taken as signed, so a range check done with signed numbers and
        // only an upper bound would let it through.
        const std::array<std::array<uint32_t, 2>, 4> outside = {
            {{4, 0}, {0, 3}, {4, 3}, {0xFFFFFFFFu, 0}}};
        for (auto [x, y] : outside) {
            Px out{9, 9, 9, 9};
            EXPECT_EQ(fb->getPixel(image.data(), x, y, out.data()), -1) << depth;
            EXPECT_EQ(out, (Px{9, 9, 9, 9}));
            EXPECT_EQ(fb->setPixel(image.data(), x, y, px.data()), -1) << depth;
        }
        EXPECT_EQ(image, before);
        // The last pixel inside the image is still accepted, so refusing everything would not
        // pass.
        EXPECT_EQ(fb->getPixel(image.data(), 3, 2, px.data()), 0);
    }
}

TEST(FrameBufferTest, FactoryMapsDepthCodesAndRefusesOthers) {
    struct {
        int depth, bytes, bits;
    } const cases[] = {{0, 2, 16}, {1, 3, 24}, {2, 4, 32}, {3, 1, 8}};
    for (const auto& c : cases) {
        auto fb = make(c.depth, 7, 5);
        ASSERT_TRUE(fb);
        EXPECT_EQ(fb->formatCode(), c.depth);
        EXPECT_EQ(fb->bytesPerPixel(), c.bytes);
        EXPECT_EQ(fb->bitsPerPixel(), c.bits);
        EXPECT_EQ(fb->width(), 7);
        EXPECT_EQ(fb->height(), 5);
        uint8_t image[64];
        // The argument counts pixels, not bytes: pixel 10 of a 32-bit image is 40 bytes in.
        EXPECT_EQ(fb->pixelAddress(image, 10), image + 10 * c.bytes);
    }
    EXPECT_FALSE(make(4));
    EXPECT_FALSE(make(-1));
}

// The vectorised whole-frame helpers must give exactly what the per-pixel
// operations give, for every 16-bit value and for random 32-bit pixels.
TEST(FrameBufferTest, WholeFrameHelpersMatchPerPixelOperations) {
    // 256 by 256 is 65536 pixels, exactly one for each 16-bit value.
    const int w = 256, h = 256;
    std::vector<uint8_t> all565(w * h * 2);
    for (int v = 0; v < 65536; ++v) {
        all565[2 * v] = uint8_t(v);
        all565[2 * v + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> random32(w * h * 4);
    std::mt19937 rng(7);
    for (auto& b : random32) b = uint8_t(rng());

    auto fb16 = make(0, w, h), fb24 = make(1, w, h), fb8 = make(3, w, h);
    // Both buffers are reused by later helpers, so each result must be compared before the next
    // call overwrites it. Narrow has room for three bytes per pixel; the 16-bit output fills only
    // the first two thirds.
    std::vector<uint8_t> wide(w * h * 4), narrow(w * h * 3);

    fb16->expand16To32(all565.data(), wide.data());
    fb16->pack32To16(random32.data(), narrow.data());
    for (uint32_t i = 0; i < uint32_t(w * h); ++i) {
        Px px;
        fb16->getPixel(all565.data(), i % w, i / w, px.data());
        ASSERT_EQ(0, std::memcmp(px.data(), &wide[4 * i], 4)) << i;
        uint8_t packed[2];
        fb16->setPixel(packed, 0, 0, &random32[4 * i]);
        ASSERT_EQ(0, std::memcmp(packed, &narrow[2 * i], 2)) << i;
    }

    // The same random bytes are now read as tightly packed 24-bit pixels, which uses the first
    // three quarters of them.
    fb24->expand24To32(random32.data(), wide.data());
    for (uint32_t i = 0; i < uint32_t(w * h); ++i) {
        Px px;
        fb24->getPixel(random32.data(), i % w, i / w, px.data());
        ASSERT_EQ(0, std::memcmp(px.data(), &wide[4 * i], 4)) << i;
    }
    fb24->pack32To24(random32.data(), narrow.data());
    std::vector<uint8_t> grey(w * h), greyWide(w * h * 4);
    fb8->pack32To8(random32.data(), grey.data());
    // The grey image just packed is the input here, so the two 8-bit calls must stay in this
    // order.
    fb8->expand8To32(grey.data(), greyWide.data());
    for (uint32_t i = 0; i < uint32_t(w * h); ++i) {
        uint8_t px24[3], g;
        fb24->setPixel(px24, 0, 0, &random32[4 * i]);
        ASSERT_EQ(0, std::memcmp(px24, &narrow[3 * i], 3)) << i;
        fb8->setPixel(&g, 0, 0, &random32[4 * i]);
        ASSERT_EQ(g, grey[i]) << i;
        Px px;
        fb8->getPixel(grey.data(), i % w, i / w, px.data());
        ASSERT_EQ(0, std::memcmp(px.data(), &greyWide[4 * i], 4)) << i;
    }
}

// The helpers work in blocks of pixels with a tail; every frame length must
// come out exact, including the last pixels and nothing written past them.
TEST(FrameBufferTest, WholeFrameHelpersAreExactForEveryLength) {
    std::mt19937 rng(3);
    for (int n = 1; n <= 40; ++n) {
        std::vector<uint8_t> src(n * 4 + 64);
        for (auto& b : src) b = uint8_t(rng());
        auto fb16 = make(0, n, 1), fb24 = make(1, n, 1), fb32 = make(2, n, 1);
        struct {
            const ffFrameBuffer* in;
            int outBytes;
            void (ffFrameBuffer::*helper)(const uint8_t*, uint8_t*) const;
            const ffFrameBuffer* out;
        } const steps[] = {
            {fb16.get(), 4, &ffFrameBuffer::expand16To32, fb32.get()},
            {fb16.get(), 3, &ffFrameBuffer::expand16To24, fb24.get()},
            {fb24.get(), 4, &ffFrameBuffer::expand24To32, fb32.get()},
            {fb32.get(), 3, &ffFrameBuffer::pack32To24, fb24.get()},
            {fb32.get(), 2, &ffFrameBuffer::pack32To16, fb16.get()},
        };
        for (const auto& step : steps) {
            // Want starts as a copy of the filled got, and the pixel loop leaves its last 16 bytes
            // at 0xEE. A helper that writes past pixel n - 1 therefore makes the two differ.
            std::vector<uint8_t> got(n * step.outBytes + 16, 0xEE), want(got);
            (step.in->*step.helper)(src.data(), got.data());
            for (int x = 0; x < n; ++x) {
                Px px;
                // The expected bytes go through a 32-bit pixel even for 16 to 24 bits, so the
                // direct helper must equal the two single steps combined.
                step.in->getPixel(src.data(), x, 0, px.data());
                step.out->setPixel(want.data(), x, 0, px.data());
            }
            ASSERT_EQ(got, want) << "length " << n << " out " << step.outBytes;
        }
    }
}

}  // namespace
