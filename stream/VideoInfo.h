#pragma once
// Helpers on the zepVideoInfo format record shared by every part of Vantel.

#include <cstdint>

#include "vantel.h"

namespace vantel {

// Pixel format codes carried in zepVideoInfo::depth.
enum DepthCode : int32_t {
    kDepth16 = 0,  // RGB565, 2 bytes
    kDepth24 = 1,  // B, G, R
    kDepth32 = 2,  // B, G, R, A
    kDepth8 = 3,   // grey
};

// Bytes per pixel of a depth code; 0 for a code that names no format.
constexpr uint32_t bytesPerPixel(int32_t depth) {
    switch (depth) {
    case kDepth16: return 2;
    case kDepth24: return 3;
    case kDepth32: return 4;
    case kDepth8: return 1;
    default: return 0;
    }
}

// Byte size of one frame (rows unpadded), computed in 64 bits so that a
// hostile or careless width x height cannot wrap. 0 for a format that cannot
// describe a frame: unknown depth, or a width or height not above 0.
constexpr uint64_t frameByteSize64(const zepVideoInfo& f) {
    if (f.width <= 0 || f.height <= 0) return 0;
    return uint64_t(uint32_t(f.width)) * uint64_t(uint32_t(f.height)) * bytesPerPixel(f.depth);
}

// The same as a 32-bit count, as the stream objects and the block header keep
// it; 0 when the frame would not fit in 32 bits.
constexpr uint32_t frameByteSize(const zepVideoInfo& f) {
    const uint64_t n = frameByteSize64(f);
    return n > UINT32_MAX ? 0 : uint32_t(n);
}

constexpr bool sameFormat(const zepVideoInfo& a, const zepVideoInfo& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth &&
           a.orientation == b.orientation;
}

}  // namespace vantel
