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

std::vector<uint8_t> makeScratch32(const zepVideoInfo& info) {
    const uint64_t bytes = uint64_t(uint32_t(info.width)) * uint64_t(uint32_t(info.height)) * 4;
    if (bytes > UINT32_MAX) throw std::bad_alloc();
    return std::vector<uint8_t>(size_t(bytes));
}

}  // namespace

ffFrameConverter::ffFrameConverter(const zepVideoInfo& source, const zepVideoInfo& destination)
    : m_source(makeAccessor(source)),
      m_sourceScratch(makeScratch32(source)),
      m_intermediate(makeAccessor({destination.width, destination.height, 2, 0})),
      m_destScratch(makeScratch32(destination)),
      m_dest(makeAccessor(destination)) {}

void ffFrameConverter::convert(const uint8_t* src, uint8_t* dst) {
    const uint8_t* p = src;
    switch (m_source->bitsPerPixel()) {
        case 8:
            m_source->expand8To32(src, m_sourceScratch.data());
            p = m_sourceScratch.data();
            break;
        case 16:
            m_source->expand16To32(src, m_sourceScratch.data());
            p = m_sourceScratch.data();
            break;
        case 24:
            m_source->expand24To32(src, m_sourceScratch.data());
            p = m_sourceScratch.data();
            break;
        default: break;  // 32-bit sources are read in place
    }

    const ffFrameBuffer* packer = m_source.get();
    if (m_source->width() != m_dest->width() || m_source->height() != m_dest->height()) {
        m_source->resize32(p, m_destScratch.data(), m_dest->width(), m_dest->height());
        p = m_destScratch.data();
        packer = m_intermediate.get();
    }

    switch (m_dest->bitsPerPixel()) {
        case 8: packer->pack32To8(p, dst); break;
        case 16: packer->pack32To16(p, dst); break;
        case 24: packer->pack32To24(p, dst); break;
        default: std::memcpy(dst, p, packer->pixelCount() * 4); break;
    }
}

}  // namespace vantel
