// resize32: each destination pixel is the area-weighted mix of the four
// source pixels around its centre, in single precision, source positions
// clamped to the image and truncated. The arithmetic is kept literally
// (divide each pixel by the area, then weight, then add left to right) so
// that results are exact to the byte; on x86-64 the four bytes of a pixel go
// through the same operations side by side in one SSE register.
//
// The wide kernel (x86-64 with AVX-512) does four destination pixels, 16
// bytes, per step and gives the same bytes: the only costly step, the divide
// by the area, becomes a multiply by the correctly rounded reciprocal and one
// fused correction, fma(fma(-q, area, v), 1 / area, q) with q = v * (1 / area),
// which is the correctly rounded v / area for every byte value v and every
// float area (checked for all 2^23 mantissas times the 256 values, and exact
// under scaling by powers of two). Products and sums are those of the plain
// code, in the same order.
//
// Where the arithmetic leaves the value open: an area of zero (both edges of a
// column or row clamped together, at the right and bottom when enlarging)
// gives pixel A; a value out of the range of a 32-bit integer (an area close
// to zero there) is clamped into it before truncation.

#include <algorithm>
#include <cstring>

#include "ffFrameBuffer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VANTEL_RESIZE_WIDE 1
#else
#define VANTEL_RESIZE_WIDE 0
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

#if VANTEL_RESIZE_WIDE
// GCC 12 takes the undefined pass-through operand inside its AVX-512
// intrinsics for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VANTEL_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,fma")))

bool hasWideKernel() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    return has;
}

// The 16 lanes of a group of four columns: its first source pixel (the left
// pixel of its first column, moved back so that 16 pixels from there stay in
// the row), and for each lane of the first 8 the pixel it takes from there:
// the four left pixels, then the four right ones. A group whose pixels lie
// further apart than 16 gathers them one by one (first pixel -1).
constexpr size_t kGroupLanes = 16, kGroupPicks = 17;

void planGroups(ResizeScratch& s, int32_t srcWidth) {
    const size_t groups = s.columns.size() / 4;
    s.lanes.resize(groups * 3 * kGroupLanes);
    s.picks.resize(groups * kGroupPicks);
    for (size_t g = 0; g < groups; ++g) {
        const ResizeColumn* c = &s.columns[4 * g];
        float* lane = &s.lanes[g * 3 * kGroupLanes];
        int32_t* pick = &s.picks[g * kGroupPicks];
        int32_t lo[4], hi[4], last = 0;
        for (int k = 0; k < 4; ++k) {
            lo[k] = int32_t(c[k].lo / 4);
            hi[k] = int32_t(c[k].hi / 4);
            last = std::max(last, hi[k]);
            for (int b = 0; b < 4; ++b) {
                lane[4 * k + b] = c[k].wLo;
                lane[kGroupLanes + 4 * k + b] = c[k].wHi;
                lane[2 * kGroupLanes + 4 * k + b] = c[k].width;
            }
        }
        const int32_t first = std::min(lo[0], srcWidth - int32_t(kGroupLanes));
        const bool near = first >= 0 && last - first < int32_t(kGroupLanes);
        const int32_t base = near ? first : 0;
        for (int k = 0; k < 4; ++k) {
            pick[k] = lo[k] - base;
            pick[4 + k] = hi[k] - base;
            pick[8 + k] = pick[k];
            pick[12 + k] = pick[4 + k];
        }
        pick[16] = near ? base : -1;
    }
}

// v / area, correctly rounded, for byte values v (see the top of the file).
VANTEL_WIDE_TARGET inline __m512 quotient(__m128i bytes, __m512 area, __m512 recip) {
    const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
    const __m512 q = _mm512_mul_ps(v, recip);
    return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, area, v), recip, q);
}

// One destination row, four pixels per step, for the groups of s.
VANTEL_WIDE_TARGET void resizeRowWide(const uint8_t* rowLo, const uint8_t* rowHi, uint8_t* out,
                                      ResizeScratch& s, float dy, float dyA, float dyB) {
    const size_t groups = s.columns.size() / 4;
    const __m512 vdy = _mm512_set1_ps(dy), vdyA = _mm512_set1_ps(dyA), vdyB = _mm512_set1_ps(dyB);
    const __m512 limit = _mm512_set1_ps(kIntLimit), lowest = _mm512_set1_ps(-kIntLimit);
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    // This row's reciprocals of the areas, 16 columns at a time (rowRecip
    // and columnWidth are padded to a multiple of 16).
    float* recips = s.rowRecip.data();
    for (size_t j = 0; j < s.rowRecip.size(); j += 16)
        _mm512_storeu_ps(recips + j,
                         _mm512_div_ps(_mm512_set1_ps(1.0f),
                                       _mm512_mul_ps(_mm512_loadu_ps(&s.columnWidth[j]), vdy)));
    const int* loWords = reinterpret_cast<const int*>(rowLo);
    const int* hiWords = reinterpret_cast<const int*>(rowHi);
    for (size_t g = 0; g < groups; ++g) {
        const float* lane = &s.lanes[g * 3 * kGroupLanes];
        const int32_t* pick = &s.picks[g * kGroupPicks];
        const __m512 dxA = _mm512_loadu_ps(lane), dxB = _mm512_loadu_ps(lane + kGroupLanes);
        const __m512 area = _mm512_mul_ps(_mm512_loadu_ps(lane + 2 * kGroupLanes), vdy);
        const __m512 recip = _mm512_permutexvar_ps(
            spread, _mm512_castps128_ps512(_mm_loadu_ps(&s.rowRecip[4 * g])));
        __m128i a, b, c, d;
        const __m512i idx = _mm512_loadu_si512(pick);
        if (pick[16] >= 0) {
            const __m512i lo = _mm512_permutexvar_epi32(idx, _mm512_loadu_si512(loWords + pick[16]));
            const __m512i hi = _mm512_permutexvar_epi32(idx, _mm512_loadu_si512(hiWords + pick[16]));
            a = _mm512_castsi512_si128(lo);
            b = _mm512_extracti32x4_epi32(lo, 1);
            c = _mm512_castsi512_si128(hi);
            d = _mm512_extracti32x4_epi32(hi, 1);
        } else {
            const __m128i il = _mm512_castsi512_si128(idx), ih = _mm512_extracti32x4_epi32(idx, 1);
            a = _mm_i32gather_epi32(loWords, il, 4);
            b = _mm_i32gather_epi32(loWords, ih, 4);
            c = _mm_i32gather_epi32(hiWords, il, 4);
            d = _mm_i32gather_epi32(hiWords, ih, 4);
        }
        __m512 v = _mm512_mul_ps(quotient(a, area, recip), _mm512_mul_ps(dxA, vdyA));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(b, area, recip), _mm512_mul_ps(dxB, vdyA)));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(c, area, recip), _mm512_mul_ps(dxA, vdyB)));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(d, area, recip), _mm512_mul_ps(dxB, vdyB)));
        v = _mm512_min_ps(_mm512_max_ps(v, lowest), limit);
        // Truncate; a zero area takes pixel A; keep the low 8 bits of each.
        const __m512i t = _mm512_mask_blend_epi32(
            _mm512_cmp_ps_mask(area, _mm512_setzero_ps(), _CMP_EQ_OQ), _mm512_cvttps_epi32(v),
            _mm512_cvtepu8_epi32(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g), _mm512_cvtepi32_epi8(t));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void ffFrameBuffer::resize32(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                             ResizeScratch& scratch) const {
    const int32_t w = width(), h = height();
    if (w <= 0 || h <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    const float sx = float(w) / float(dstWidth);
    const float sy = float(h) / float(dstHeight);
    const float maxX = float(w - 1), maxY = float(h - 1);
    const size_t srcStride = size_t(w) * 4;

    // The columns are the same in every row: worked out once, with the same
    // operations as before, so every weight is the same float.
    std::vector<ResizeColumn>& columns = scratch.columns;
    columns.resize(size_t(dstWidth));
    for (int32_t j = 0; j < dstWidth; ++j) {
        const Axis x = axisAt(sx, j, maxX);
        columns[size_t(j)] =
            ResizeColumn{size_t(x.ilo) * 4, size_t(x.ihi) * 4, x.hi - x.c, x.c - x.lo, x.hi - x.lo};
    }
    size_t wideColumns = 0;
#if VANTEL_RESIZE_WIDE
    if (hasWideKernel()) {
        wideColumns = columns.size() / 4 * 4;
        planGroups(scratch, w);
        scratch.columnWidth.assign((wideColumns + 15) / 16 * 16, 0.0f);
        for (size_t j = 0; j < wideColumns; ++j) scratch.columnWidth[j] = columns[j].width;
        scratch.rowRecip.resize(scratch.columnWidth.size());
    }
#endif

    for (int32_t i = 0; i < dstHeight; ++i) {
        const Axis y = axisAt(sy, i, maxY);
        const float dyA = y.hi - y.c, dyB = y.c - y.lo, dy = y.hi - y.lo;
        const uint8_t* rowLo = src + size_t(y.ilo) * srcStride;
        const uint8_t* rowHi = src + size_t(y.ihi) * srcStride;
        uint8_t* out = dst + size_t(i) * size_t(dstWidth) * 4;
#if VANTEL_RESIZE_WIDE
        if (wideColumns != 0) {
            resizeRowWide(rowLo, rowHi, out, scratch, dy, dyA, dyB);
            out += wideColumns * 4;
        }
#endif
        for (size_t j = wideColumns; j < columns.size(); ++j) {
            const ResizeColumn& x = columns[j];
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
