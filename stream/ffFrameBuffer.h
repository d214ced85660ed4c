#pragma once
// Format accessors: they know how one pixel format is laid out in memory but
// hold no pixels; every operation is given the address of the pixel memory.
// The virtual per-pixel operations are for single pixels; whole frames go
// through the non-virtual helpers, whose loops the compiler vectorises.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vantel.h"

namespace vantel {

// One destination column of resize32, worked out once per frame: its two
// source columns (byte offsets in a row) and horizontal weights.
struct ResizeColumn {
    size_t lo, hi;          // byte offsets of the left and right source pixels
    float wLo, wHi, width;  // weights of the left and right pixel, their sum
};

// Four destination columns of resize32 laid out for the wide kernel: each
// value spread over the 16 byte lanes of the four pixels.
struct alignas(64) ResizeGroup {
    float wLo[16], wHi[16], width[16];
    uint8_t pickLo[64], pickHi[64];  // per lane: the source byte, from first
    int32_t lo[4], hi[4];            // source pixels
    int32_t first;                   // first of the 16 pixels picked from, or -1: gather
    int16_t narrow;                  // the bytes lie within 8 pixels from first
    int16_t plain;                   // no weight below zero, no width of zero
};

// resize32's scratch, kept by the caller from frame to frame so that it is
// allocated only once.
struct ResizeScratch {
    std::vector<ResizeColumn> columns;
    std::vector<ResizeGroup> groups;
    std::vector<float> columnWidth;  // per group column: width, padded with zeros to 16
    std::vector<float> rowRecip;     // per group column: 1 / area of the row at hand
};

class ffFrameBuffer {
public:
    ffFrameBuffer(int32_t width, int32_t height) : m_width(width), m_height(height) {}
    virtual ~ffFrameBuffer() = default;
    ffFrameBuffer(const ffFrameBuffer&) = delete;
    ffFrameBuffer& operator=(const ffFrameBuffer&) = delete;

    // Reads pixel (x, y) as a 32-bit pixel into out[0..3]. 0, or -1 without
    // writing when the pixel lies outside the image.
    virtual int getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const = 0;
    // Stores the 32-bit pixel in[0..3] at (x, y) in this format; same results.
    virtual int setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const = 0;
    virtual uint8_t* pixelAddress(uint8_t* data, size_t n) const = 0;
    virtual int bytesPerPixel() const = 0;
    virtual int bitsPerPixel() const = 0;
    virtual int formatCode() const = 0;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    size_t pixelCount() const { return size_t(m_width) * size_t(m_height); }

    // Whole-image helpers over width x height pixels; src and dst must not
    // overlap.
    void expand8To32(const uint8_t* src, uint8_t* dst) const;
    void expand16To32(const uint8_t* src, uint8_t* dst) const;
    // RGB565 straight to 24-bit: expand16To32 without the alpha byte.
    void expand16To24(const uint8_t* src, uint8_t* dst) const;
    void expand24To32(const uint8_t* src, uint8_t* dst) const;
    void pack32To8(const uint8_t* src, uint8_t* dst) const;
    void pack32To16(const uint8_t* src, uint8_t* dst) const;
    void pack32To24(const uint8_t* src, uint8_t* dst) const;
    // Resamples the 32-bit image of this size at src to dstWidth x dstHeight
    // at dst, in single precision with clamped, truncated source positions.
    // scratch is the caller's, kept from frame to frame.
    void resize32(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                  ResizeScratch& scratch) const;

protected:
    bool contains(uint32_t x, uint32_t y) const {
        return x < uint32_t(m_width) && y < uint32_t(m_height) && m_width > 0 && m_height > 0;
    }
    size_t indexOf(uint32_t x, uint32_t y) const { return size_t(y) * size_t(m_width) + x; }

private:
    int32_t m_width;
    int32_t m_height;
};

// For tests: the widest of resize32's kernels it may take where the
// processor has it (by default the widest, AVX-512); all give the same bytes.
enum class ResizeKernel { Widest, Avx2, Plain };
void limitResizeKernel(ResizeKernel widest);

// The accessor for info's depth code (width and height copied, orientation
// unused); null for an unknown code.
std::unique_ptr<ffFrameBuffer> createFrameBuffer(const zepVideoInfo& info);

}  // namespace vantel
