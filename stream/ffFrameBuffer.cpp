#include "ffFrameBuffer.h"

#include <cstring>

#include "PixelFormats.h"
#include "VideoInfo.h"
#include "ffFrameBuffer16.h"
#include "ffFrameBuffer24.h"
#include "ffFrameBuffer32.h"
#include "ffFrameBuffer8.h"

// The loops below are kept free of calls and aliasing doubts (__restrict,
// word loads through memcpy) so that the compiler vectorises them.

namespace vantel {

using namespace pixel;

void ffFrameBuffer::expand8To32(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) store32(d + 4 * i, fromGrey(s[i]));
}

void ffFrameBuffer::expand16To32(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) store32(d + 4 * i, from565(load16(s + 2 * i)));
}

void ffFrameBuffer::expand24To32(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) {
        d[4 * i + 0] = s[3 * i + 0];
        d[4 * i + 1] = s[3 * i + 1];
        d[4 * i + 2] = s[3 * i + 2];
        d[4 * i + 3] = 255;
    }
}

void ffFrameBuffer::pack32To8(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) d[i] = toGrey(s[4 * i + 0], s[4 * i + 1], s[4 * i + 2]);
}

void ffFrameBuffer::pack32To16(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) store16(d + 2 * i, to565(load32(s + 4 * i)));
}

void ffFrameBuffer::pack32To24(const uint8_t* src, uint8_t* dst) const {
    const size_t n = pixelCount();
    const uint8_t* __restrict s = src;
    uint8_t* __restrict d = dst;
    for (size_t i = 0; i < n; ++i) {
        d[3 * i + 0] = s[4 * i + 0];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

std::unique_ptr<ffFrameBuffer> createFrameBuffer(const zepVideoInfo& info) {
    switch (info.depth) {
        case kDepth16: return std::make_unique<ffFrameBuffer16>(info.width, info.height);
        case kDepth24: return std::make_unique<ffFrameBuffer24>(info.width, info.height);
        case kDepth32: return std::make_unique<ffFrameBuffer32>(info.width, info.height);
        case kDepth8: return std::make_unique<ffFrameBuffer8>(info.width, info.height);
        default: return nullptr;
    }
}

}  // namespace vantel
