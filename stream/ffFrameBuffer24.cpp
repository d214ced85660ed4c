/*
 * Copies single three-byte pixels to and from the 32-bit form, keeping the byte order.
 */
#include "ffFrameBuffer24.h"

namespace vantel {

int ffFrameBuffer24::getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const {
    if (!contains(x, y)) return -1;
    const uint8_t* p = data + 3 * indexOf(x, y);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    // No alpha is stored in this format, so every pixel reads as opaque.
    out[3] = 255;
    return 0;
}

int ffFrameBuffer24::setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const {
    if (!contains(x, y)) return -1;
    uint8_t* p = data + 3 * indexOf(x, y);
    p[0] = in[0];
    p[1] = in[1];
    p[2] = in[2];
    return 0;
}

}  // namespace vantel
