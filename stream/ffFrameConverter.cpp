#include "ffFrameConverter.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace vantel {

namespace {

std::unique_ptr<ffFrameBuffer> makeAccessor(const zepVideoInfo& info) {
    auto fb = createFrameBuffer(info);
    if (!fb || info.width <= 0 || info.height <= 0)
        throw std::invalid_argument("no pixel format for this frame");
    return fb;
}

size_t scratch32Bytes(const zepVideoInfo& info) {
    const uint64_t bytes = uint64_t(uint32_t(info.width)) * uint64_t(uint32_t(info.height)) * 4;
    if (bytes > UINT32_MAX) throw std::bad_alloc();
    return size_t(bytes);
}

// Scratch is made at the first frame that needs it, not with the converter:
// a format is made from what a peer claims, a frame only from what came.
uint8_t* scratch(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() != bytes) buffer.resize(bytes);
    return buffer.data();
}

}  // namespace

ffFrameConverter::ffFrameConverter(const zepVideoInfo& source, const zepVideoInfo& destination)
    : m_source(makeAccessor(source)),
      m_sourceScratchBytes(scratch32Bytes(source)),
      m_intermediate(makeAccessor({destination.width, destination.height, 2, 0})),
      m_destScratchBytes(scratch32Bytes(destination)),
      m_dest(makeAccessor(destination)) {}

void ffFrameConverter::convert(const uint8_t* src, uint8_t* dst) {
    const int srcBits = m_source->bitsPerPixel(), dstBits = m_dest->bitsPerPixel();
    const bool resize =
        m_source->width() != m_dest->width() || m_source->height() != m_dest->height();

    // Shortcuts with the same results as the general path below, one pass
    // instead of two: a 32-bit result is expanded or resampled straight into
    // dst, and RGB565 to 24-bit goes without the intermediate.
    if (!resize && dstBits == 32 && srcBits != 32) {
        expandTo32(src, dst);
        return;
    }
    if (!resize && srcBits == 16 && dstBits == 24) {
        m_source->expand16To24(src, dst);
        return;
    }

    // Expand to the 32-bit intermediate; a 32-bit source is read in place.
    const uint8_t* p = src;
    if (srcBits != 32) {
        uint8_t* expanded = scratch(m_sourceScratch, m_sourceScratchBytes);
        expandTo32(src, expanded);
        p = expanded;
    }

    const ffFrameBuffer* packer = m_source.get();
    if (resize) {
        uint8_t* resized = dstBits == 32 ? dst : scratch(m_destScratch, m_destScratchBytes);
        m_source->resize32(p, resized, m_dest->width(), m_dest->height(), m_resizeScratch);
        if (dstBits == 32) return;
        p = resized;
        packer = m_intermediate.get();
    }

    switch (dstBits) {
    case 8: packer->pack32To8(p, dst); break;
    case 16: packer->pack32To16(p, dst); break;
    case 24: packer->pack32To24(p, dst); break;
    default: std::memcpy(dst, p, packer->pixelCount() * 4); break;
    }
}

void ffFrameConverter::expandTo32(const uint8_t* src, uint8_t* dst) const {
    switch (m_source->bitsPerPixel()) {
    case 8: m_source->expand8To32(src, dst); break;
    case 16: m_source->expand16To32(src, dst); break;
    case 24: m_source->expand24To32(src, dst); break;
    default: std::memcpy(dst, src, m_source->pixelCount() * 4); break;
    }
}

}  // namespace vantel
