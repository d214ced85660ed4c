#pragma once

#include <cstdint>
#include <memory>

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
    // What the scale context was made for. Owned here rather than read back
    // from the context: libswscale rewrites a full-range source format to
    // its limited-range twin when it sets a context up, and a context freed
    // and made again may come back at the same address.
    struct Source {
        int width = 0;
        int height = 0;
        int format = AV_PIX_FMT_NONE;
        int colorspace = AVCOL_SPC_UNSPECIFIED;
        int range = AVCOL_RANGE_UNSPECIFIED;
        bool operator==(const Source&) const = default;
    };

    // Allocates the scaler's rows for the current size.
    bool makeRows();

    struct AvFreer {
        void operator()(uint8_t* p) const { av_free(p); }
    };

    ScaleContextPtr m_scale;
    Source m_source;
    std::unique_ptr<uint8_t[], AvFreer> m_rows;  // the scaler's output, top row first
    int m_rowStride = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace movira
