// Whole-frame conversion: depth changes through the 32-bit intermediate and
// resampling, checked against the resampling arithmetic written out plainly.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "VideoInfo.h"
#include "ffFrameConverter.h"

using vantel::ffFrameConverter;
using vantel::frameByteSize;

namespace vantel {
// The kernel by name in test names and messages.
void PrintTo(ResizeKernel k, std::ostream* os) {
    *os << (k == ResizeKernel::Widest ? "Widest" : k == ResizeKernel::Avx2 ? "Avx2" : "Plain");
}
}  // namespace vantel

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
                float v = A[k] / area * wA + B[k] / area * wB + C[k] / area * wC + D[k] / area * wD;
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

// A copy of bytes that ends where an unreadable page begins: reading past
// the source frame faults.
class FencedCopy {
public:
    explicit FencedCopy(const std::vector<uint8_t>& bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_size = (bytes.size() + page - 1) / page * page + page;
        m_map = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_map == MAP_FAILED) throw std::runtime_error("mmap");
        uint8_t* fence = static_cast<uint8_t*>(m_map) + m_size - page;
        if (mprotect(fence, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
        m_data = fence - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~FencedCopy() { munmap(m_map, m_size); }
    FencedCopy(const FencedCopy&) = delete;
    FencedCopy& operator=(const FencedCopy&) = delete;
    const uint8_t* data() const { return m_data; }

private:
    void* m_map;
    size_t m_size;
    uint8_t* m_data;
};

// Converts into a buffer with guard bytes on both sides; fails the test when
// a guard byte changed. The source ends at an unreadable page.
std::vector<uint8_t> convertGuarded(ffFrameConverter& conv, const zepVideoInfo& to,
                                    const std::vector<uint8_t>& src) {
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> buffer(kGuard + frameByteSize(to) + kGuard, 0xA5);
    const FencedCopy fenced(src);
    conv.convert(fenced.data(), buffer.data() + kGuard);
    const auto guardIntact = [&](size_t from) {
        return std::all_of(buffer.begin() + long(from), buffer.begin() + long(from + kGuard),
                           [](uint8_t b) { return b == 0xA5; });
    };
    EXPECT_TRUE(guardIntact(0)) << "written before the frame";
    EXPECT_TRUE(guardIntact(buffer.size() - kGuard)) << "written past the frame";
    return {buffer.begin() + long(kGuard), buffer.end() - long(kGuard)};
}

size_t countDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t bad = 0;
    for (size_t i = 0; i < a.size(); ++i) bad += a[i] != b[i];
    return bad;
}

// Every width and height from 1 to 70 as source and as destination, up and
// down, by ratios that keep a group of four destination pixels within 16
// source pixels and by ratios that do not (the wide resampler picks from 16
// loaded pixels or gathers them one by one, and finishes a row whose width is
// no multiple of four pixel by pixel): byte for byte the reference, nothing
// written outside the frame, nothing read past the source. Each converter converts two frames, so
// stale per-row scratch shows too. Every way through the resampler: its widest kernel, the AVX2 one
// (each where the processor has it) and its plain code alone.
using vantel::ResizeKernel;
class ResizeKernelTest : public ::testing::TestWithParam<ResizeKernel> {
protected:
    void SetUp() override { vantel::limitResizeKernel(GetParam()); }
    void TearDown() override { vantel::limitResizeKernel(ResizeKernel::Widest); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ResizeKernelTest,
                         ::testing::Values(ResizeKernel::Widest, ResizeKernel::Avx2,
                                           ResizeKernel::Plain),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_P(ResizeKernelTest, ResizeMatchesTheReferenceForSmallAndOddSizes) {
    const int dsts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 70};
    unsigned seed = 10;
    for (int W = 1; W <= 70; ++W) {
        for (const int dw : dsts) {
            const int H = 1 + (W * 7 + dw) % 70, dh = dsts[(W + dw) % std::size(dsts)];
            const zepVideoInfo from{W, H, 2, 0}, to{dw, dh, 2, 0};
            if (W == dw && H == dh) continue;
            ffFrameConverter conv(from, to);
            for (int frame = 0; frame < 2; ++frame) {
                const auto src = randomBytes(size_t(W) * H * 4, ++seed);
                const auto got = convertGuarded(conv, to, src);
                ASSERT_EQ(countDifferences(got, referenceResize(src, W, H, dw, dh)), 0u)
                    << W << "x" << H << " -> " << dw << "x" << dh << ", frame " << frame;
            }
        }
    }
}

// Each pixel format as written out in the format table, to and from the
// 32-bit intermediate.
std::vector<uint8_t> referenceTo32(int depth, const std::vector<uint8_t>& src, size_t pixels) {
    std::vector<uint8_t> out(pixels * 4);
    for (size_t n = 0; n < pixels; ++n) {
        uint8_t* o = &out[4 * n];
        switch (depth) {
        case 0: {
            const unsigned v = src[2 * n] | (src[2 * n + 1] << 8);
            o[0] = uint8_t((v & 0x1F) * 8);
            o[1] = uint8_t(((v >> 5) & 0x3F) * 4);
            o[2] = uint8_t((v >> 11) * 8);
            o[3] = 255;
            break;
        }
        case 1: o[0] = src[3 * n], o[1] = src[3 * n + 1], o[2] = src[3 * n + 2], o[3] = 255; break;
        case 2: std::copy_n(&src[4 * n], 4, o); break;
        default: o[0] = o[1] = o[2] = src[n], o[3] = 255; break;
        }
    }
    return out;
}

std::vector<uint8_t> referenceFrom32(int depth, const std::vector<uint8_t>& p) {
    const size_t pixels = p.size() / 4;
    std::vector<uint8_t> out;
    for (size_t n = 0; n < pixels; ++n) {
        const uint8_t* b = &p[4 * n];
        switch (depth) {
        case 0: {
            const unsigned v = ((b[2] >> 3) << 11) | ((b[1] >> 2) << 5) | (b[0] >> 3);
            out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
            break;
        }
        case 1: out.insert(out.end(), b, b + 3); break;
        case 2: out.insert(out.end(), b, b + 4); break;
        default:
            out.push_back(
                uint8_t((std::min({b[0], b[1], b[2]}) + std::max({b[0], b[1], b[2]})) / 2));
            break;
        }
    }
    return out;
}

// Resampling between every pair of pixel formats (the resampler sees the
// expanded source, the packer its result), down and up, odd sizes: equal to
// expanding, resampling and packing by hand.
TEST_P(ResizeKernelTest, ResizeBetweenEveryPairOfFormats) {
    struct {
        int W, H, dw, dh;
    } const sizes[] = {{37, 23, 20, 11}, {19, 5, 45, 13}, {64, 32, 61, 33}};
    unsigned seed = 100;
    for (const auto& s : sizes)
        for (int fromDepth = 0; fromDepth < 4; ++fromDepth)
            for (int toDepth = 0; toDepth < 4; ++toDepth) {
                const zepVideoInfo from{s.W, s.H, fromDepth, 0}, to{s.dw, s.dh, toDepth, 0};
                const auto src = randomBytes(frameByteSize(from), ++seed);
                const auto expected = referenceFrom32(
                    toDepth, referenceResize(referenceTo32(fromDepth, src, size_t(s.W) * s.H), s.W,
                                             s.H, s.dw, s.dh));
                ffFrameConverter conv(from, to);
                EXPECT_EQ(countDifferences(convertGuarded(conv, to, src), expected), 0u)
                    << s.W << "x" << s.H << " depth " << fromDepth << " -> " << s.dw << "x" << s.dh
                    << " depth " << toDepth;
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
