#pragma once
// Movira hands frames out as bitmap rows: B, G, R bytes, each row padded to
// a multiple of 4 bytes. Every reader of a frame steps through it this way.

#include <cstddef>

constexpr std::size_t BitmapRowBytes(std::size_t width) {
    return (width * 3 + 3) & ~std::size_t{3};
}

// Which row routine WidenBitmapRows uses: the fastest this CPU runs, or the
// portable one every CPU falls back to (so both can be checked).
enum class WidenPath { Fastest, Portable };

// Widens width x height bitmap rows to four bytes a pixel, rows packed
// (width * 4 bytes each) and kept in their order: B, G, R, 255, or with
// swapRedBlue R, G, B, 255. A GL texture takes four-byte pixels in its own
// order by a plain copy, where three-byte pixels go through a slow
// per-pixel conversion in the driver (Mesa's software rasteriser above all).
void WidenBitmapRows(const unsigned char* rows, int width, int height, bool swapRedBlue,
                     unsigned char* out, WidenPath path = WidenPath::Fastest);
