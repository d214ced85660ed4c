#pragma once

#include <cstdint>

#include "FfmpegPtr.h"

namespace movira {

// Turns decoded frames into the bitmap layout Movira hands out: 24-bit
// pixels in blue, green, red order, bottom row first, rows padded to a
// multiple of 4 bytes. A frame of another size is scaled to the size given.
class BitmapConverter {
public:
    // Row length of the bitmap layout for a width.
    static uint32_t rowBytes(uint32_t width) { return (width * 3 + 3) & ~3u; }

    void setSize(int width, int height);
    // Writes rowBytes(width) x height bytes at bitmap. False when the frame's
    // pixel format cannot be converted.
    bool convert(const AVFrame& frame, uint8_t* bitmap);

private:
    ScaleContextPtr m_scale;
    int m_width = 0;
    int m_height = 0;
    // What the scale context was last set up for.
    SwsContext* m_detailsFor = nullptr;
    int m_colorspace = -1;
    int m_range = -1;
};

}  // namespace movira
