/*
 * Gives the base class interface its two-byte layout, adding no state of its own.
 */
#pragma once
// Accessor of the 16-bit pixel format (depth code 0).

#include "ffFrameBuffer.h"

namespace vantel {

class ffFrameBuffer16 final : public ffFrameBuffer {
public:
    using ffFrameBuffer::ffFrameBuffer;
    int getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const override;
    int setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const override;
    // n counts pixels in row order, not bytes, and is not checked against the image size.
    uint8_t* pixelAddress(uint8_t* data, size_t n) const override { return data + n * 2; }
    int bytesPerPixel() const override { return 2; }
    int bitsPerPixel() const override { return 16; }
    int formatCode() const override { return 0; }
};

}  // namespace vantel
