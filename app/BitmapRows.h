#pragma once
// Movira hands frames out as bitmap rows: B, G, R bytes, each row padded to
// a multiple of 4 bytes. Every reader of a frame steps through it this way.

#include <cstddef>

constexpr std::size_t BitmapRowBytes(std::size_t width) {
    return (width * 3 + 3) & ~std::size_t{3};
}
