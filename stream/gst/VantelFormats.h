#pragma once
// How Vantel's pixel formats appear in GStreamer, and the row copies between
// Vantel's packed rows and GStreamer's (possibly padded) ones.
//
// 24-bit frames are taken as bytes red, green, blue: that is what Tamber puts
// into them. 32-bit frames are bytes blue, green, red and a fourth byte that
// is not alpha a receiver may rely on (BGRx). 16-bit is RGB565 with red in the
// high bits (RGB16), 8-bit is grey.

#include <gst/video/video.h>

#include <cstdint>
#include <cstring>

namespace vantel::gst {

// Vantel's orientation tag for rows stored bottom-up (what Tamber sends);
// frames go out with kOrientationUpright.
constexpr int32_t kOrientationBottomUp = 2;
constexpr int32_t kOrientationUpright = 0;

#define VANTEL_GST_FORMATS "{ RGB, BGRx, BGRA, RGB16, GRAY8 }"
#define VANTEL_GST_SRC_FORMATS "{ RGB, BGRx, RGB16, GRAY8 }"

// The GStreamer format of a Vantel depth code; UNKNOWN for a code that names
// none.
inline GstVideoFormat videoFormatOf(int32_t depth) {
    switch (depth) {
    case 0: return GST_VIDEO_FORMAT_RGB16;
    case 1: return GST_VIDEO_FORMAT_RGB;
    case 2: return GST_VIDEO_FORMAT_BGRx;
    case 3: return GST_VIDEO_FORMAT_GRAY8;
    default: return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

// The Vantel depth code of a GStreamer format; -1 for one Vantel cannot
// carry.
inline int32_t depthOf(GstVideoFormat format) {
    switch (format) {
    case GST_VIDEO_FORMAT_RGB16: return 0;
    case GST_VIDEO_FORMAT_RGB: return 1;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA: return 2;
    case GST_VIDEO_FORMAT_GRAY8: return 3;
    default: return -1;
    }
}

// Copies height rows of rowBytes each from packed rows at src into rows
// dstStride apart at dst, last row first when bottomUp.
inline void copyRows(const uint8_t* src, size_t rowBytes, uint32_t height, uint8_t* dst,
                     size_t dstStride, bool bottomUp) {
    if (!bottomUp && dstStride == rowBytes) {
        std::memcpy(dst, src, rowBytes * height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t from = bottomUp ? height - 1 - y : y;
        std::memcpy(dst + size_t(y) * dstStride, src + size_t(from) * rowBytes, rowBytes);
    }
}

}  // namespace vantel::gst
