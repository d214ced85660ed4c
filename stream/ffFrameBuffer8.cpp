/*
 * Converts single pixels between one grey byte and the 32-bit form.
 */
#include "ffFrameBuffer8.h"

#include "PixelFormats.h"

namespace vantel {

int ffFrameBuffer8::getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const {
    if (!contains(x, y)) return -1;
    pixel::store32(out, pixel::fromGrey(data[indexOf(x, y)]));
    return 0;
}

int ffFrameBuffer8::setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const {
    if (!contains(x, y)) return -1;
    // in[3] is ignored, and the colour cannot be recovered from the grey value.
    data[indexOf(x, y)] = pixel::toGrey(in[0], in[1], in[2]);
    return 0;
}

}  // namespace vantel
