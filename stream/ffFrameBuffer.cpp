#include "ffFrameBuffer.h"

#include <cstring>

#include "PixelFormats.h"
#include "VideoInfo.h"
#include "ffFrameBuffer16.h"
#include "ffFrameBuffer24.h"
#include "ffFrameBuffer32.h"
#include "ffFrameBuffer8.h"

// The loops below are kept free of calls and aliasing doubts (__restrict,
// word loads through memcpy, blocks of four pixels for the 3-byte formats) in
// shapes that both compilers vectorise; on x86-64 each also gets an AVX2
// variant chosen at load time. Each gives exactly the per-pixel arithmetic of
// PixelFormats.h.

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang_analyzer__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define VANTEL_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#else
#define VANTEL_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef VANTEL_CLONES
#define VANTEL_CLONES
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#define VANTEL_HAS_AVX2_KERNELS 1
#else
#define VANTEL_HAS_AVX2_KERNELS 0
#endif

namespace vantel {

using namespace pixel;

namespace {

VANTEL_CLONES void expand8To32Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    for (size_t i = 0; i < n; ++i) store32(d + 4 * i, fromGrey(s[i]));
}

// RGB565 -> 32-bit: the shifts of from565, folded.
VANTEL_CLONES void expand16To32Kernel(const uint8_t* __restrict s, uint8_t* __restrict d,
                                      size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = load16(s + 2 * i);
        store32(d + 4 * i,
                ((v & 0x1Fu) << 3) | ((v & 0x7E0u) << 5) | ((v & 0xF800u) << 8) | 0xFF000000u);
    }
}

// RGB565 -> 24-bit in one pass (the 32-bit result without its alpha byte).
// (No AVX2 clone: with AVX2 the hand-written kernel below runs and leaves
// only its last few pixels to this one.)
void expand16To24Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned v = load16(s + 2 * i);
        d[3 * i + 0] = uint8_t((v & 0x1Fu) << 3);
        d[3 * i + 1] = uint8_t((v >> 3) & 0xFCu);
        d[3 * i + 2] = uint8_t((v >> 8) & 0xF8u);
    }
}

// Four 3-byte pixels are three words. (No AVX2 clone, as above.)
void expand24To32Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint8_t* p = s + 3 * i;
        const uint32_t w0 = load32(p), w1 = load32(p + 4), w2 = load32(p + 8);
        uint8_t* q = d + 4 * i;
        store32(q, w0 | 0xFF000000u);
        store32(q + 4, (w0 >> 24) | (w1 << 8) | 0xFF000000u);
        store32(q + 8, (w1 >> 16) | (w2 << 16) | 0xFF000000u);
        store32(q + 12, (w2 >> 8) | 0xFF000000u);
    }
    for (; i < n; ++i) {
        d[4 * i + 0] = s[3 * i + 0];
        d[4 * i + 1] = s[3 * i + 1];
        d[4 * i + 2] = s[3 * i + 2];
        d[4 * i + 3] = 255;
    }
}

#if VANTEL_HAS_AVX2_KERNELS
// The two conversions with a 3-byte side are where the compilers' own
// vectorisation stays behind a plain copy; with AVX2 their byte shuffles are
// written out. Eight pixels per step; the tails go to the portable kernels.

__attribute__((target("avx2"))) void expand24To32Avx2(const uint8_t* __restrict s,
                                                      uint8_t* __restrict d, size_t n) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    // Each 16-byte load reads 4 bytes past its 12: stop 2 pixels early.
    for (; i + 10 <= n; i += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
    expand24To32Kernel(s + 3 * i, d + 4 * i, n - i);
}

__attribute__((target("avx2"))) void expand16To24Avx2(const uint8_t* __restrict s,
                                                      uint8_t* __restrict d, size_t n) {
    const __m256i blue = _mm256_set1_epi32(0x1F), green = _mm256_set1_epi32(0x7E0);
    const __m256i red = _mm256_set1_epi32(0xF800);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    // Each step stores 32 bytes for 24: stop 3 pixels early.
    for (; i + 11 <= n; i += 8) {
        const __m256i v =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i)));
        const __m256i w =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(v, blue), 3),
                                            _mm256_slli_epi32(_mm256_and_si256(v, green), 5)),
                            _mm256_slli_epi32(_mm256_and_si256(v, red), 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * i),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w, pack), join));
    }
    expand16To24Kernel(s + 2 * i, d + 3 * i, n - i);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

VANTEL_CLONES void pack32To8Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = toGrey(s[4 * i + 0], s[4 * i + 1], s[4 * i + 2]);
}

VANTEL_CLONES void pack32To16Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    for (size_t i = 0; i < n; ++i) store16(d + 2 * i, to565(load32(s + 4 * i)));
}

VANTEL_CLONES void pack32To24Kernel(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint8_t* p = s + 4 * i;
        const uint32_t a = load32(p) & 0xFFFFFFu, b = load32(p + 4) & 0xFFFFFFu;
        const uint32_t c = load32(p + 8) & 0xFFFFFFu, e = load32(p + 12) & 0xFFFFFFu;
        uint8_t* q = d + 3 * i;
        store32(q, a | (b << 24));
        store32(q + 4, (b >> 8) | (c << 16));
        store32(q + 8, (c >> 16) | (e << 8));
    }
    for (; i < n; ++i) {
        d[3 * i + 0] = s[4 * i + 0];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

}  // namespace

void ffFrameBuffer::expand8To32(const uint8_t* src, uint8_t* dst) const {
    expand8To32Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::expand16To32(const uint8_t* src, uint8_t* dst) const {
    expand16To32Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::expand16To24(const uint8_t* src, uint8_t* dst) const {
#if VANTEL_HAS_AVX2_KERNELS
    if (hasAvx2()) return expand16To24Avx2(src, dst, pixelCount());
#endif
    expand16To24Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::expand24To32(const uint8_t* src, uint8_t* dst) const {
#if VANTEL_HAS_AVX2_KERNELS
    if (hasAvx2()) return expand24To32Avx2(src, dst, pixelCount());
#endif
    expand24To32Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::pack32To8(const uint8_t* src, uint8_t* dst) const {
    pack32To8Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::pack32To16(const uint8_t* src, uint8_t* dst) const {
    pack32To16Kernel(src, dst, pixelCount());
}
void ffFrameBuffer::pack32To24(const uint8_t* src, uint8_t* dst) const {
    pack32To24Kernel(src, dst, pixelCount());
}

std::unique_ptr<ffFrameBuffer> createFrameBuffer(const zepVideoInfo& info) {
    switch (info.depth) {
    case kDepth16: return std::make_unique<ffFrameBuffer16>(info.width, info.height);
    case kDepth24: return std::make_unique<ffFrameBuffer24>(info.width, info.height);
    case kDepth32: return std::make_unique<ffFrameBuffer32>(info.width, info.height);
    case kDepth8: return std::make_unique<ffFrameBuffer8>(info.width, info.height);
    default: return nullptr;
    }
}

}  // namespace vantel
