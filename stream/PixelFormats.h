#pragma once
// The per-pixel arithmetic of the four pixel formats, written once and used
// both by the per-pixel accessors and by the whole-frame loops, so the two
// can never disagree. A "32-bit pixel" is the common intermediate: bytes
// blue, green, red, alpha (alpha 255 when made here).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantel::pixel {

static_assert(std::endian::native == std::endian::little,
              "frames are little-endian and read in place");

// RGB565 -> 32-bit: a plain shift, the low bits are not refilled
// (0xFFFF becomes 248, 252, 248, 255).
constexpr uint32_t from565(uint16_t v) {
    const uint32_t b = uint32_t(v & 0x1Fu) * 8u;
    const uint32_t g = uint32_t((v >> 5) & 0x3Fu) * 4u;
    const uint32_t r = uint32_t(v >> 11) * 8u;
    return b | (g << 8) | (r << 16) | 0xFF000000u;
}

// 32-bit (as a little-endian word) -> RGB565.
constexpr uint16_t to565(uint32_t p) {
    const uint32_t b0 = p & 0xFFu, b1 = (p >> 8) & 0xFFu, b2 = (p >> 16) & 0xFFu;
    return uint16_t(((b2 >> 3) << 11) | ((b1 >> 2) << 5) | (b0 >> 3));
}

// 32-bit -> grey: the midpoint of the smallest and largest colour byte.
// (lo and hi stay bytes until the sum: in this shape the loops over whole
// frames vectorise with byte minimum and maximum.)
constexpr uint8_t toGrey(uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint8_t lo = std::min(b0, std::min(b1, b2));
    const uint8_t hi = std::max(b0, std::max(b1, b2));
    return uint8_t((unsigned(lo) + hi) >> 1);
}

constexpr uint32_t fromGrey(uint8_t g) {
    return uint32_t(g) | (uint32_t(g) << 8) | (uint32_t(g) << 16) | 0xFF000000u;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace vantel::pixel
