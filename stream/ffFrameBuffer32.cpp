/*
 * Copies single four-byte pixels unchanged, alpha included, once the position is known to lie
 * inside the image.
 */
#include "ffFrameBuffer32.h"

#include <cstring>

namespace vantel {

int ffFrameBuffer32::getPixel(const uint8_t* data, uint32_t x, uint32_t y, uint8_t* out) const {
    if (!contains(x, y)) return -1;
    // memcpy needs no alignment of either pointer.
    std::memcpy(out, data + 4 * indexOf(x, y), 4);
    return 0;
}

int ffFrameBuffer32::setPixel(uint8_t* data, uint32_t x, uint32_t y, const uint8_t* in) const {
    if (!contains(x, y)) return -1;
    std::memcpy(data + 4 * indexOf(x, y), in, 4);
    return 0;
}

}  // namespace vantel
