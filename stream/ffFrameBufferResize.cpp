// resize32: each destination pixel is the area-weighted mix of the four
// source pixels around its centre, in single precision, source positions
// clamped to the image and truncated. The arithmetic is kept literally
// (divide each pixel by the area, then weight, then add left to right) so
// that results are exact to the byte; on x86-64 the four bytes of a pixel go
// through the same operations side by side in one SSE register.
//
// Where the arithmetic leaves the value open: an area of zero (both edges of a
// column or row clamped together, at the right and bottom when enlarging)
// gives pixel A; a value out of the range of a 32-bit integer (an area close
// to zero there) is clamped into it before truncation.

#include <cstring>

#include "ffFrameBuffer.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vantel {

namespace {

constexpr float kIntLimit = 2147483520.0f;  // largest float below 2^31

float clampTo(float v, float hi) { return v < 0.0f ? 0.0f : (v > hi ? hi : v); }

struct Axis {
    float lo, hi, c;  // clamped edges and centre
    int32_t ilo, ihi;
};

Axis axisAt(float scale, int32_t k, float maxPos) {
    Axis a;
    a.c = scale * float(k);
    a.lo = clampTo(scale * (float(k) - 0.5f), maxPos);
    a.hi = clampTo(scale * (float(k) + 0.5f), maxPos);
    a.ilo = int32_t(a.lo);
    a.ihi = int32_t(a.hi);
    return a;
}

struct Weights {
    float area, wA, wB, wC, wD;
};

#if defined(__x86_64__)
inline __m128 pixelAsFloats(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

void mixPixel(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
              const Weights& w, uint8_t* out) {
    const __m128 area = _mm_set1_ps(w.area);
    __m128 v = _mm_mul_ps(_mm_div_ps(pixelAsFloats(a), area), _mm_set1_ps(w.wA));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_div_ps(pixelAsFloats(b), area), _mm_set1_ps(w.wB)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_div_ps(pixelAsFloats(c), area), _mm_set1_ps(w.wC)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_div_ps(pixelAsFloats(d), area), _mm_set1_ps(w.wD)));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kIntLimit)), _mm_set1_ps(kIntLimit));
    // Truncate, keep the low 8 bits of each, narrow to bytes.
    const __m128i low = _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFF));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(low, low), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &word, 4);
}
#else
void mixPixel(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
              const Weights& w, uint8_t* out) {
    for (int k = 0; k < 4; ++k) {
        float v = float(a[k]) / w.area * w.wA + float(b[k]) / w.area * w.wB +
                  float(c[k]) / w.area * w.wC + float(d[k]) / w.area * w.wD;
        v = v < -kIntLimit ? -kIntLimit : (v > kIntLimit ? kIntLimit : v);
        out[k] = uint8_t(uint32_t(int32_t(v)));
    }
}
#endif

}  // namespace

void ffFrameBuffer::resize32(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                             std::vector<ResizeColumn>& columns) const {
    const int32_t w = width(), h = height();
    if (w <= 0 || h <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    const float sx = float(w) / float(dstWidth);
    const float sy = float(h) / float(dstHeight);
    const float maxX = float(w - 1), maxY = float(h - 1);
    const size_t srcStride = size_t(w) * 4;

    // The columns are the same in every row: worked out once, with the same
    // operations as before, so every weight is the same float.
    columns.resize(size_t(dstWidth));
    for (int32_t j = 0; j < dstWidth; ++j) {
        const Axis x = axisAt(sx, j, maxX);
        columns[size_t(j)] =
            ResizeColumn{size_t(x.ilo) * 4, size_t(x.ihi) * 4, x.hi - x.c, x.c - x.lo, x.hi - x.lo};
    }

    for (int32_t i = 0; i < dstHeight; ++i) {
        const Axis y = axisAt(sy, i, maxY);
        const float dyA = y.hi - y.c, dyB = y.c - y.lo, dy = y.hi - y.lo;
        const uint8_t* rowLo = src + size_t(y.ilo) * srcStride;
        const uint8_t* rowHi = src + size_t(y.ihi) * srcStride;
        uint8_t* out = dst + size_t(i) * size_t(dstWidth) * 4;
        for (const ResizeColumn& x : columns) {
            const float dxA = x.wLo, dxB = x.wHi;
            const Weights wt{x.width * dy, dxA * dyA, dxB * dyA, dxA * dyB, dxB * dyB};
            const uint8_t* a = rowLo + x.lo;
            if (wt.area == 0.0f)
                std::memcpy(out, a, 4);
            else
                mixPixel(a, rowLo + x.hi, rowHi + x.lo, rowHi + x.hi, wt, out);
            out += 4;
        }
    }
}

}  // namespace vantel
