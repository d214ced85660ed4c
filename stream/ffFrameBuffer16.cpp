/*
 * Converts single pixels between RGB565 in memory and the 32-bit form. With width 10, pixel (3, 2)
 * has index 23 and starts at byte 46.
 */
#include "ffFrameBuffer16.h"

#include "PixelFormats.h"

namespace vantel {

int ffFrameBuffer16::getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const {
    if (!contains(x, y)) return -1;
    pixel::store32(out, pixel::from565(pixel::load16(data + 2 * indexOf(x, y))));
    return 0;
}

int ffFrameBuffer16::setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const {
    if (!contains(x, y)) return -1;
    pixel::store16(data + 2 * indexOf(x, y), pixel::to565(pixel::load32(in)));
    return 0;
}

}  // namespace vantel
