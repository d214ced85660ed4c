/*
 * Turns rows of three-byte pixels into packed rows of four-byte ones, with the fourth byte 255 and
 * the outer two colour bytes swapped on request. WidenBitmapRows picks one row routine and runs it
 * down the image, stepping by the padded size on input and the packed size on output. The routines
 * form a chain: the vector one takes blocks of sixteen pixels and leaves its rest to the word one,
 * which takes four at a time and leaves the last few to the byte loop.
 */
#include "BitmapRows.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMBER_WIDEN_SSSE3 1
#endif

namespace {

using RowWiden = void (*)(const unsigned char* in, int width, bool swap, unsigned char* out);

void WidenPixels(const unsigned char* in, int count, bool swap, unsigned char* out) {
    // With swap, first is 2, so bytes 0 and 2 trade places; without it, first is 0 and they stay.
    const int first = swap ? 2 : 0;
    for (int x = 0; x < count; ++x, in += 3, out += 4) {
        out[0] = in[first];
        out[1] = in[1];
        out[2] = in[2 - first];
        out[3] = 255;
    }
}

// Four pixels (three little-endian words in, four out) at a time, for any
// CPU; a big-endian one takes the pixels one at a time.
template <bool Swap>
void WidenRowWordsIn(const unsigned char* in, int width, unsigned char* out) {
    int x = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto order = [](uint32_t p) {
        if constexpr (Swap)
            return (p & 0xff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu) | 0xff000000u;
        else
            return p | 0xff000000u;
    };
    for (; x + 4 <= width; x += 4, in += 12, out += 16) {
        uint32_t w[3];
        std::memcpy(w, in, sizeof w);
        // The pixels start at bytes 0, 3, 6 and 9, so the second is the top byte of w[0] under the
        // low two of w[1]. Whatever lands in the fourth byte is replaced by 255 in order.
        const uint32_t pixels[4] = {order(w[0]), order((w[0] >> 24) | (w[1] << 8)),
                                    order((w[1] >> 16) | (w[2] << 16)), order(w[2] >> 8)};
        std::memcpy(out, pixels, sizeof pixels);
    }
#endif
    WidenPixels(in, width - x, Swap, out);
}

void WidenRowWords(const unsigned char* in, int width, bool swap, unsigned char* out) {
    if (swap)
        WidenRowWordsIn<true>(in, width, out);
    else
        WidenRowWordsIn<false>(in, width, out);
}

#ifdef TAMBER_WIDEN_SSSE3
// Sixteen pixels a step: three 16-byte loads hold them, and one byte
// shuffle each spreads four of them out and orders their bytes.
__attribute__((target("ssse3"))) void WidenRowSsse3(const unsigned char* in, int width, bool swap,
                                                    unsigned char* out) {
    // An index of -1 makes the shuffle write zero, ready for the or with opaque.
    const __m128i keep = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i swapped = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i order = swap ? swapped : keep;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 16 <= width; x += 16, in += 48, out += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        // The four registers start at bytes 0, 12, 24 and 36 of the 48, so each has its four
        // pixels in its low 12 bytes, where the shuffle reads them.
        const __m128i quads[4] = {a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8),
                                  _mm_srli_si128(c, 4)};
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q),
                             _mm_or_si128(_mm_shuffle_epi8(quads[q], order), opaque));
    }
    WidenRowWords(in, width - x, swap, out);
}
#endif

RowWiden ChooseRowWiden() {
#ifdef TAMBER_WIDEN_SSSE3
    if (__builtin_cpu_supports("ssse3")) return WidenRowSsse3;
#endif
    return WidenRowWords;
}

}  // namespace

void WidenBitmapRows(const unsigned char* rows, int width, int height, bool swapRedBlue,
                     unsigned char* out, WidenPath path) {
    static const RowWiden fastest = ChooseRowWiden();
    const RowWiden widenRow = path == WidenPath::Fastest ? fastest : WidenRowWords;
    if (width <= 0 || height <= 0) return;
    // A width of 5 gives 16 bytes in (15 and one of padding) and 20 out.
    const std::size_t inRow = BitmapRowBytes(static_cast<std::size_t>(width));
    const std::size_t outRow = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y, rows += inRow, out += outRow)
        widenRow(rows, width, swapRedBlue, out);
}
