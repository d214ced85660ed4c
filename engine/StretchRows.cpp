#include "StretchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BitmapRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMBER_STRETCH_SSSE3 1
#endif

namespace {

constexpr unsigned kWeightOne = 128;

inline unsigned char Mix(unsigned char a, unsigned char b, unsigned weightRight) {
    return static_cast<unsigned char>(
        (a * (kWeightOne - weightRight) + b * weightRight + kWeightOne / 2) / kWeightOne);
}

// Sent columns first .. last of one row, one at a time.
inline void StretchColumns(const unsigned char* row, const StretchRows::Column* columns,
                           std::size_t first, std::size_t last, unsigned char* out) {
    for (std::size_t x = first; x < last; ++x) {
        const StretchRows::Column& c = columns[x];
        const unsigned char* a = row + c.left;
        const unsigned char* b = row + c.right;
        unsigned char* d = out + x * 3;
        d[0] = Mix(a[2], b[2], c.weightRight);
        d[1] = Mix(a[1], b[1], c.weightRight);
        d[2] = Mix(a[0], b[0], c.weightRight);
    }
}

}  // namespace

#ifdef TAMBER_STRETCH_SSSE3
namespace {

// Up to five sent pixels whose stored pixels lie within one 16-byte load:
// two byte shuffles pair each output byte's left and right source bytes,
// one multiply-add per eight of them mixes the pairs by their weights.
struct Block {
    uint32_t src;  // byte offset of the load in a stored row
    uint32_t dst;  // byte offset of the store in a sent row
    uint8_t shuffle[2][16];
    int8_t weights[2][16];
};

}  // namespace

struct StretchRows::Blocks {
    std::vector<Block> blocks;
    std::size_t tailColumn = 0;  // the first sent column left to the portable loop
};

namespace {

using Blocks = StretchRows::Blocks;

Blocks MakeBlocks(const std::vector<StretchRows::Column>& columns, unsigned storedWidth) {
    Blocks out;
    const std::size_t storedBytes = std::size_t{storedWidth} * 3;
    const std::size_t sentBytes = columns.size() * 3;
    std::size_t x = 0;
    while (x < columns.size()) {
        const uint32_t base = columns[x].left;
        // Every load and store stays inside its row: what does not fit is
        // left to the portable loop at the row's end.
        if (base + 16 > storedBytes || x * 3 + 16 > sentBytes) break;
        std::size_t n = 0;
        while (n < 5 && x + n < columns.size() && columns[x + n].right + 3 <= base + 16) ++n;
        if (n == 0) break;
        Block block{};
        block.src = base;
        block.dst = static_cast<uint32_t>(x * 3);
        std::memset(block.shuffle, 0x80, sizeof block.shuffle);
        for (std::size_t j = 0; j < n; ++j) {
            const StretchRows::Column& c = columns[x + j];
            for (unsigned channel = 0; channel < 3; ++channel) {
                // Sent R, G, B from stored B, G, R.
                const std::size_t q = j * 3 + channel;
                const unsigned from = 2 - channel;
                uint8_t* shuffle = block.shuffle[q / 8] + (q % 8) * 2;
                int8_t* weights = block.weights[q / 8] + (q % 8) * 2;
                shuffle[0] = static_cast<uint8_t>(c.left - base + from);
                shuffle[1] = static_cast<uint8_t>(c.right - base + from);
                weights[0] = static_cast<int8_t>(kWeightOne - c.weightRight);
                weights[1] = static_cast<int8_t>(c.weightRight);
            }
        }
        out.blocks.push_back(block);
        x += n;
    }
    out.tailColumn = x;
    return out;
}

__attribute__((target("ssse3"))) inline __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

__attribute__((target("ssse3"))) void RunSsse3(const Blocks& blocks,
                                               const std::vector<StretchRows::Column>& columns,
                                               const unsigned char* src, std::size_t srcRow,
                                               unsigned height, unsigned char* dst) {
    const std::size_t dstRow = columns.size() * 3;
    const __m128i half = _mm_set1_epi16(kWeightOne / 2);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* row = src + y * srcRow;
        unsigned char* out = dst + y * dstRow;
        for (const Block& b : blocks.blocks) {
            const __m128i pixels = Load(row + b.src);
            const __m128i lo =
                _mm_maddubs_epi16(_mm_shuffle_epi8(pixels, Load(b.shuffle[0])), Load(b.weights[0]));
            const __m128i hi =
                _mm_maddubs_epi16(_mm_shuffle_epi8(pixels, Load(b.shuffle[1])), Load(b.weights[1]));
            // Bytes past the block's own are garbage, rewritten by the next block
            // (or by the portable loop at the row's end).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b.dst),
                             _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, half), 7),
                                              _mm_srli_epi16(_mm_add_epi16(hi, half), 7)));
        }
        StretchColumns(row, columns.data(), blocks.tailColumn, columns.size(), out);
    }
}

}  // namespace
#endif

void StretchRows::Prepare(unsigned storedWidth, unsigned sentWidth) {
    if (storedWidth == m_storedWidth && sentWidth == m_sentWidth) return;
    m_storedWidth = storedWidth;
    m_sentWidth = sentWidth;
    m_columns.assign(sentWidth, Column{});
    if (storedWidth == 0) return;
    const double step = static_cast<double>(storedWidth) / sentWidth;
    const double lastPixel = storedWidth - 1.0;
    for (unsigned x = 0; x < sentWidth; ++x) {
        const double at = std::clamp((x + 0.5) * step - 0.5, 0.0, lastPixel);
        auto left = static_cast<uint32_t>(at);
        auto weight = static_cast<unsigned>(std::lround((at - left) * kWeightOne));
        if (weight == kWeightOne) {
            ++left;
            weight = 0;
        }
        Column& c = m_columns[x];
        c.left = left * 3;
        if (weight == 0) {
            // On a stored pixel: that pixel twice, half and half.
            c.right = c.left;
            c.weightRight = kWeightOne / 2;
        } else {
            c.right = std::min(left + 1, storedWidth - 1) * 3;
            c.weightRight = static_cast<uint8_t>(weight);
        }
    }
    m_blocks.reset();
#ifdef TAMBER_STRETCH_SSSE3
    if (__builtin_cpu_supports("ssse3"))
        m_blocks = std::make_shared<const Blocks>(MakeBlocks(m_columns, storedWidth));
#endif
}

void StretchRows::RunPortable(const unsigned char* src, unsigned height, unsigned char* dst) const {
    const std::size_t srcRow = BitmapRowBytes(m_storedWidth);
    const std::size_t dstRow = std::size_t{m_sentWidth} * 3;
    for (unsigned y = 0; y < height; ++y)
        StretchColumns(src + y * srcRow, m_columns.data(), 0, m_columns.size(), dst + y * dstRow);
}

void StretchRows::Run(const unsigned char* src, unsigned height, unsigned char* dst,
                      Path path) const {
    if (m_columns.empty()) return;
#ifdef TAMBER_STRETCH_SSSE3
    if (path == Path::Fastest && m_blocks) {
        RunSsse3(*m_blocks, m_columns, src, BitmapRowBytes(m_storedWidth), height, dst);
        return;
    }
#endif
    (void)path;
    RunPortable(src, height, dst);
}
