// resize32: each destination pixel is the area-weighted mix of the four
// source pixels around its centre, in single precision, source positions
// clamped to the image and truncated. The arithmetic is kept literally
// (divide each pixel by the area, then weight, then add left to right) so
// that results are exact to the byte; on x86-64 the four bytes of a pixel go
// through the same operations side by side in one SSE register. That plain
// code does the last width mod 4 columns, and every column where the wide
// kernel cannot run.
//
// The wide kernel (x86-64 with AVX-512) does four destination pixels, 16
// bytes, per step, or two with AVX2 and FMA alone, and gives the same bytes:
// the only costly step, the divide by the area, becomes a multiply by the
// correctly rounded reciprocal and one fused correction,
// fma(fma(-q, area, v), 1 / area, q) with q = v * (1 / area), which is the
// correctly rounded v / area for every byte value v and every float area
// (checked for all 2^23 mantissas times the 256 values, and exact under
// scaling by powers of two). Products and sums are those of the plain code,
// in the same order.
//
// Where the arithmetic leaves the value open: an area of zero (both edges of a
// column or row clamped together, at the right and bottom when enlarging)
// gives pixel A; a value out of the range of a 32-bit integer (an area close
// to zero there) is clamped into it before truncation.

#include <algorithm>
#include <atomic>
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
// (The wide kernels compile wherever x86-64 intrinsics do; which one runs is
// asked of the processor once.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VANTEL_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,fma")))

std::atomic<int> s_widestAllowed{int(ResizeKernel::Widest)};

bool hasWideKernel() {
    if (s_widestAllowed.load(std::memory_order_relaxed) != int(ResizeKernel::Widest)) return false;
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    return has;
}

// Groups of four columns. The wide kernel loads 16 source pixels of a row
// from the group's first (the left pixel of its first column, moved back so
// that the 16 stay in the row) and picks its bytes from there; a group whose
// pixels lie further apart gathers them one by one.
constexpr int32_t kPickSpan = 16;

void planGroups(ResizeScratch& s, int32_t srcWidth) {
    s.groups.resize(s.columns.size() / 4);
    for (size_t g = 0; g < s.groups.size(); ++g) {
        const ResizeColumn* c = &s.columns[4 * g];
        ResizeGroup& group = s.groups[g];
        group.plain = 1;
        for (int k = 0; k < 4; ++k) {
            group.lo[k] = int32_t(c[k].lo / 4);
            group.hi[k] = int32_t(c[k].hi / 4);
            for (int b = 0; b < 4; ++b) {
                group.wLo[4 * k + b] = c[k].wLo;
                group.wHi[4 * k + b] = c[k].wHi;
                group.width[4 * k + b] = c[k].width;
            }
            if (!(c[k].wLo >= 0.0f && c[k].wHi >= 0.0f && c[k].width > 0.0f)) group.plain = 0;
        }
        const int32_t last = std::max(group.hi[3], group.lo[3]);
        // Where the bytes lie within 8 pixels, a 32-byte load takes them: it
        // crosses a cache line half as often as a 64-byte one.
        int32_t first = std::min(group.lo[0], srcWidth - kPickSpan / 2);
        group.narrow = first >= 0 && last - first < kPickSpan / 2;
        if (!group.narrow) first = std::min(group.lo[0], srcWidth - kPickSpan);
        group.first = first >= 0 && last - first < kPickSpan ? first : -1;
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b)
                for (int z = 0; z < 4; ++z) {
                    group.pickLo[16 * k + 4 * b + z] = uint8_t(4 * (group.lo[k] - first) + b);
                    group.pickHi[16 * k + 4 * b + z] = uint8_t(4 * (group.hi[k] - first) + b);
                }
    }
}

// v / area, correctly rounded, for byte values v (see the top of the file).
VANTEL_WIDE_TARGET inline __m512 quotient(__m512i bytes, __m512 area, __m512 recip) {
    const __m512 v = _mm512_cvtepi32_ps(bytes);
    const __m512 q = _mm512_mul_ps(v, recip);
    return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, area, v), recip, q);
}

// Groups from to end of one destination row, four pixels per step (from a
// multiple of 4).
VANTEL_WIDE_TARGET void resizeRowWide(const uint8_t* rowLo, const uint8_t* rowHi, uint8_t* out,
                                      ResizeScratch& s, float dy, float dyA, float dyB, size_t from,
                                      size_t end) {
    const __m512 vdy = _mm512_set1_ps(dy), vdyA = _mm512_set1_ps(dyA), vdyB = _mm512_set1_ps(dyB);
    const __m512 limit = _mm512_set1_ps(kIntLimit), lowest = _mm512_set1_ps(-kIntLimit);
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m512i lowBytes = _mm512_setr_epi32(0x0C080400, 0x1C181410, 0x2C282420, 0x3C383430, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const bool plainRow = dyA >= 0.0f && dyB >= 0.0f && dy > 0.0f;
    // This row's reciprocals of the areas, 16 columns at a time.
    float* recips = s.rowRecip.data();
    const float* widths = s.columnWidth.data();
    for (size_t j = 4 * from; j < 4 * end; j += 16)
        _mm512_storeu_ps(
            recips + j,
            _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_mul_ps(_mm512_loadu_ps(widths + j), vdy)));
    const int* loWords = reinterpret_cast<const int*>(rowLo);
    const int* hiWords = reinterpret_cast<const int*>(rowHi);
    const ResizeGroup* groups = s.groups.data();
    for (size_t g = from; g < end; ++g) {
        const ResizeGroup& group = groups[g];
        const __m512 dxA = _mm512_load_ps(group.wLo), dxB = _mm512_load_ps(group.wHi);
        const __m512 area = _mm512_mul_ps(_mm512_load_ps(group.width), vdy);
        const __m512 recip =
            _mm512_permutexvar_ps(spread, _mm512_castps128_ps512(_mm_loadu_ps(recips + 4 * g)));
        // Each byte of the four left and four right pixels of both rows, in
        // the low byte of its own lane.
        __m512i a, b, c, d;
        if (group.first >= 0) {
            const __m512i pickLo = _mm512_load_si512(group.pickLo);
            const __m512i pickHi = _mm512_load_si512(group.pickHi);
            __m512i lo, hi;
            if (group.narrow) {
                lo = _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(loWords + group.first)));
                hi = _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hiWords + group.first)));
            } else {
                lo = _mm512_loadu_si512(loWords + group.first);
                hi = _mm512_loadu_si512(hiWords + group.first);
            }
            const __mmask64 low = 0x1111111111111111ull;
            a = _mm512_maskz_permutexvar_epi8(low, pickLo, lo);
            b = _mm512_maskz_permutexvar_epi8(low, pickHi, lo);
            c = _mm512_maskz_permutexvar_epi8(low, pickLo, hi);
            d = _mm512_maskz_permutexvar_epi8(low, pickHi, hi);
        } else {
            const __m128i il = _mm_load_si128(reinterpret_cast<const __m128i*>(group.lo));
            const __m128i ih = _mm_load_si128(reinterpret_cast<const __m128i*>(group.hi));
            a = _mm512_cvtepu8_epi32(_mm_i32gather_epi32(loWords, il, 4));
            b = _mm512_cvtepu8_epi32(_mm_i32gather_epi32(loWords, ih, 4));
            c = _mm512_cvtepu8_epi32(_mm_i32gather_epi32(hiWords, il, 4));
            d = _mm512_cvtepu8_epi32(_mm_i32gather_epi32(hiWords, ih, 4));
        }
        __m512 v = _mm512_mul_ps(quotient(a, area, recip), _mm512_mul_ps(dxA, vdyA));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(b, area, recip), _mm512_mul_ps(dxB, vdyA)));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(c, area, recip), _mm512_mul_ps(dxA, vdyB)));
        v = _mm512_add_ps(v, _mm512_mul_ps(quotient(d, area, recip), _mm512_mul_ps(dxB, vdyB)));
        __m512i t;
        if (plainRow && group.plain) {
            // No weight below zero and no area of zero: every value lies in
            // 0 to 255 and a little, nothing to clamp.
            t = _mm512_cvttps_epi32(v);
        } else {
            // Clamp and truncate; a zero area takes pixel A.
            v = _mm512_min_ps(_mm512_max_ps(v, lowest), limit);
            t = _mm512_mask_blend_epi32(_mm512_cmp_ps_mask(area, _mm512_setzero_ps(), _CMP_EQ_OQ),
                                        _mm512_cvttps_epi32(v), a);
        }
        // The low 8 bits of each lane.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g),
                         _mm512_castsi512_si128(_mm512_permutexvar_epi8(lowBytes, t)));
    }
}
#define VANTEL_AVX2_TARGET __attribute__((target("avx2,fma")))

bool hasAvx2Kernel() {
    if (s_widestAllowed.load(std::memory_order_relaxed) == int(ResizeKernel::Plain)) return false;
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

VANTEL_AVX2_TARGET inline __m256 quotient8(__m256 v, __m256 area, __m256 recip) {
    const __m256 q = _mm256_mul_ps(v, recip);
    return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, area, v), recip, q);
}

// Two source pixels' bytes, each in the low byte of its own lane.
VANTEL_AVX2_TARGET inline __m256 pixelPair(const uint8_t* row, int32_t first, int32_t second,
                                           __m256i& bytes) {
    int32_t p, q;
    std::memcpy(&p, row + size_t(first) * 4, 4);
    std::memcpy(&q, row + size_t(second) * 4, 4);
    bytes = _mm256_cvtepu8_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(p), q, 1));
    return _mm256_cvtepi32_ps(bytes);
}

// The wide kernel's work with AVX2 alone: two destination pixels, 8 bytes,
// per step, the same operations in the same order.
VANTEL_AVX2_TARGET void resizeRowAvx2(const uint8_t* rowLo, const uint8_t* rowHi, uint8_t* out,
                                      ResizeScratch& s, float dy, float dyA, float dyB, size_t from,
                                      size_t end) {
    const __m256 vdy = _mm256_set1_ps(dy), vdyA = _mm256_set1_ps(dyA), vdyB = _mm256_set1_ps(dyB);
    const __m256 limit = _mm256_set1_ps(kIntLimit), lowest = _mm256_set1_ps(-kIntLimit);
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i lowBytes =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const bool plainRow = dyA >= 0.0f && dyB >= 0.0f && dy > 0.0f;
    float* recips = s.rowRecip.data();
    const float* widths = s.columnWidth.data();
    for (size_t j = 4 * from; j < 4 * end; j += 8)
        _mm256_storeu_ps(
            recips + j,
            _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_loadu_ps(widths + j), vdy)));
    for (size_t g = from; g < end; ++g) {
        const ResizeGroup& group = s.groups[g];
        for (int half = 0; half < 2; ++half) {
            const int k = 2 * half;
            const __m256 dxA = _mm256_load_ps(group.wLo + 8 * half);
            const __m256 dxB = _mm256_load_ps(group.wHi + 8 * half);
            const __m256 area = _mm256_mul_ps(_mm256_load_ps(group.width + 8 * half), vdy);
            const __m256 recip = _mm256_permutevar8x32_ps(
                _mm256_castps128_ps256(_mm_castsi128_ps(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(recips + 4 * g + size_t(k))))),
                spread);
            __m256i a, b, c, d;
            const __m256 fa = pixelPair(rowLo, group.lo[k], group.lo[k + 1], a);
            const __m256 fb = pixelPair(rowLo, group.hi[k], group.hi[k + 1], b);
            const __m256 fc = pixelPair(rowHi, group.lo[k], group.lo[k + 1], c);
            const __m256 fd = pixelPair(rowHi, group.hi[k], group.hi[k + 1], d);
            __m256 v = _mm256_mul_ps(quotient8(fa, area, recip), _mm256_mul_ps(dxA, vdyA));
            v = _mm256_add_ps(v,
                              _mm256_mul_ps(quotient8(fb, area, recip), _mm256_mul_ps(dxB, vdyA)));
            v = _mm256_add_ps(v,
                              _mm256_mul_ps(quotient8(fc, area, recip), _mm256_mul_ps(dxA, vdyB)));
            v = _mm256_add_ps(v,
                              _mm256_mul_ps(quotient8(fd, area, recip), _mm256_mul_ps(dxB, vdyB)));
            __m256i t;
            if (plainRow && group.plain) {
                t = _mm256_cvttps_epi32(v);
            } else {
                v = _mm256_min_ps(_mm256_max_ps(v, lowest), limit);
                const __m256 zero = _mm256_cmp_ps(area, _mm256_setzero_ps(), _CMP_EQ_OQ);
                t = _mm256_blendv_epi8(_mm256_cvttps_epi32(v), a, _mm256_castps_si256(zero));
            }
            t = _mm256_shuffle_epi8(t, lowBytes);
            _mm_storel_epi64(
                reinterpret_cast<__m128i*>(out + 16 * g + 8 * size_t(half)),
                _mm_unpacklo_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)));
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void limitResizeKernel(ResizeKernel widest) {
#if VANTEL_RESIZE_WIDE
    s_widestAllowed.store(int(widest), std::memory_order_relaxed);
#else
    (void)widest;
#endif
}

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
    auto* const wideRow = hasWideKernel()   ? resizeRowWide
                          : hasAvx2Kernel() ? resizeRowAvx2
                                            : nullptr;
    if (wideRow != nullptr) {
        wideColumns = columns.size() / 4 * 4;
        planGroups(scratch, w);
        scratch.columnWidth.assign((wideColumns + 15) / 16 * 16, 0.0f);
        for (size_t j = 0; j < wideColumns; ++j) scratch.columnWidth[j] = columns[j].width;
        scratch.rowRecip.resize(scratch.columnWidth.size());
    }
#endif

#if VANTEL_RESIZE_WIDE
    // The wide part in strips of columns whose plan stays in the first-level
    // cache while every row goes through them.
    constexpr size_t kStripGroups = 64;
    for (size_t from = 0; from < wideColumns / 4; from += kStripGroups) {
        const size_t end = std::min(wideColumns / 4, from + kStripGroups);
        for (int32_t i = 0; i < dstHeight; ++i) {
            const Axis y = axisAt(sy, i, maxY);
            wideRow(src + size_t(y.ilo) * srcStride, src + size_t(y.ihi) * srcStride,
                    dst + size_t(i) * size_t(dstWidth) * 4, scratch, y.hi - y.lo, y.hi - y.c,
                    y.c - y.lo, from, end);
        }
    }
#endif
    for (int32_t i = 0; i < dstHeight && wideColumns < columns.size(); ++i) {
        const Axis y = axisAt(sy, i, maxY);
        const float dyA = y.hi - y.c, dyB = y.c - y.lo, dy = y.hi - y.lo;
        const uint8_t* rowLo = src + size_t(y.ilo) * srcStride;
        const uint8_t* rowHi = src + size_t(y.ihi) * srcStride;
        uint8_t* out = dst + (size_t(i) * size_t(dstWidth) + wideColumns) * 4;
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
