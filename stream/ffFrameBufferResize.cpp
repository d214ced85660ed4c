// resize32: each destination pixel is the area-weighted mix of the four
// source pixels around its centre, in single precision, source positions
// clamped to the image and truncated. The arithmetic is kept literally
// (divide each pixel by the area, then weight) so that results are exact to
// the byte; only what depends on the column alone is computed once per call
// row rather than per pixel.

#include <cmath>
#include <cstring>

#include "ffFrameBuffer.h"

namespace vantel {

namespace {

float clampTo(float v, float hi) { return v < 0.0f ? 0.0f : (v > hi ? hi : v); }

// Low 8 bits of trunc(v). Out of the range of a 32-bit integer (only when the
// area is close to zero, at clamped edges when enlarging) the byte of pixel A
// stands in, as it does for an area of exactly zero.
uint8_t truncByte(float v, uint8_t fallback) {
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return fallback;
    return uint8_t(uint32_t(int32_t(v)));
}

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

}  // namespace

void ffFrameBuffer::resize32(const uint8_t* src, uint8_t* dst, int32_t dstWidth,
                             int32_t dstHeight) const {
    const int32_t w = width(), h = height();
    if (w <= 0 || h <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    const float sx = float(w) / float(dstWidth);
    const float sy = float(h) / float(dstHeight);
    const float maxX = float(w - 1), maxY = float(h - 1);
    const size_t srcStride = size_t(w) * 4;

    for (int32_t i = 0; i < dstHeight; ++i) {
        const Axis y = axisAt(sy, i, maxY);
        const float dyA = y.hi - y.c, dyB = y.c - y.lo, dy = y.hi - y.lo;
        const uint8_t* rowLo = src + size_t(y.ilo) * srcStride;
        const uint8_t* rowHi = src + size_t(y.ihi) * srcStride;
        uint8_t* out = dst + size_t(i) * size_t(dstWidth) * 4;
        for (int32_t j = 0; j < dstWidth; ++j, out += 4) {
            const Axis x = axisAt(sx, j, maxX);
            const float dxA = x.hi - x.c, dxB = x.c - x.lo;
            const float area = (x.hi - x.lo) * dy;
            const float wA = dxA * dyA, wB = dxB * dyA, wC = dxA * dyB, wD = dxB * dyB;
            const uint8_t* a = rowLo + size_t(x.ilo) * 4;
            const uint8_t* b = rowLo + size_t(x.ihi) * 4;
            const uint8_t* c = rowHi + size_t(x.ilo) * 4;
            const uint8_t* d = rowHi + size_t(x.ihi) * 4;
            if (area == 0.0f) {
                std::memcpy(out, a, 4);
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const float v = float(a[k]) / area * wA + float(b[k]) / area * wB +
                                float(c[k]) / area * wC + float(d[k]) / area * wD;
                out[k] = truncByte(v, a[k]);
            }
        }
    }
}

}  // namespace vantel
