/*
 * Gives the base class interface its four-byte layout, adding no state of its own.
 */
#pragma once
// Accessor of the 32-bit pixel format (depth code 2).

#include "ffFrameBuffer.h"

namespace vantel {

class ffFrameBuffer32 final : public ffFrameBuffer {
public:
    using ffFrameBuffer::ffFrameBuffer;
    int getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const override;
    int setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const override;
    // n is a pixel index without a bounds check: n = 5 gives byte offset 20.
    uint8_t* pixelAddress(uint8_t* data, size_t n) const override { return data + n * 4; }
    int bytesPerPixel() const override { return 4; }
    int bitsPerPixel() const override { return 32; }
    int formatCode() const override { return 2; }
};

}  // namespace vantel
