#include "StreamDecoder.h"

#include "VideoInfo.h"

namespace vantel {

StreamDecoder::StreamDecoder(const zepVideoInfo& outFormat)
    : m_outFormat(outFormat),
      m_outFrameSize(frameByteSize(outFormat)),
      m_outBuffer(m_outFrameSize, 0) {}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::setSourceAddress(uint16_t port) {
    std::lock_guard lock(m_mutex);
    // The initial port is 0 too: only a transport that takes 0 as a channel
    // is configured by it.
    if (port == m_port.load() && (isAddressSet() || !takesPortZero())) return;
    m_port.store(port, std::memory_order_release);
    setFlag(kAddressSet);
    setFlag(kAddressChanged);
    clearFlag(kFormatKnown);
}

void StreamDecoder::setAdaptiveBuffer(bool adaptive) {
    if (adaptive)
        setFlag(kAdaptive);
    else
        clearFlag(kAdaptive);
}

uint32_t StreamDecoder::recvField(int32_t zepVideoInfo::*field) const {
    std::lock_guard lock(m_mutex);
    return isFormatKnown() ? uint32_t(m_recvFormat.*field) : 0;
}
uint32_t StreamDecoder::getRecvWidth() const { return recvField(&zepVideoInfo::width); }
uint32_t StreamDecoder::getRecvHeight() const { return recvField(&zepVideoInfo::height); }
uint32_t StreamDecoder::getRecvDepth() const { return recvField(&zepVideoInfo::depth); }
uint32_t StreamDecoder::getRecvOrientation() const { return recvField(&zepVideoInfo::orientation); }

bool StreamDecoder::needsRecvFormat(const zepVideoInfo& format, uint32_t compression,
                                    uint8_t reserved) const {
    std::lock_guard lock(m_mutex);
    return !isFormatKnown() || !sameFormat(format, m_recvFormat) || compression != m_compression ||
           reserved != m_reserved;
}

void StreamDecoder::setRecvFormat(const zepVideoInfo& format, uint32_t compression,
                                  uint8_t reserved) {
    std::lock_guard lock(m_mutex);
    m_recvFormat = format;
    m_compression = compression;
    m_reserved = reserved;
    m_converter.reset();
    try {
        if (isAdaptive()) {
            m_outFormat = m_recvFormat;
            m_outFrameSize = frameByteSize(m_outFormat);
            // Frames go out in place (no converter): the buffer is made only
            // when a converter needs it, at the first frame that really came.
            // A format is only a claim of the peer's.
            m_outBuffer = std::vector<uint8_t>();
        } else if (!sameFormat(m_recvFormat, m_outFormat)) {
            m_converter = std::make_unique<ffFrameConverter>(m_recvFormat, m_outFormat);
        }
    } catch (...) {
        m_converter.reset();
        clearFlag(kFormatKnown);
        return;
    }
    setFlag(kFormatKnown);
}

uint8_t* StreamDecoder::lockReadBuffer(uint32_t timeoutMs) {
    uint32_t size = 0;
    uint8_t* p = lockFrame(timeoutMs, size);
    if (p == nullptr) return nullptr;
    // The caller reads as many bytes as the format says: a transport frame
    // that is shorter (a lying header) is given back, not handed out.
    if (!isFormatKnown() || size < frameByteSize(m_recvFormat) || m_outFrameSize == 0) {
        unlockFrame();
        return nullptr;
    }
    if (!m_converter) {
        // Handed out in place: held until unlockReadBuffer.
        setFlag(kFrameLocked);
        return p;
    }
    // Converted into the decoder's own buffer: the transport's frame can go.
    clearFlag(kFrameLocked);
    bool converted = false;
    try {
        if (m_outBuffer.size() != m_outFrameSize) m_outBuffer.resize(m_outFrameSize);
        m_converter->convert(p, m_outBuffer.data());
        converted = isFrameIntact();
    } catch (...) {
        // No memory for the output or the converter's scratch: no frame.
    }
    unlockFrame();
    return converted ? m_outBuffer.data() : nullptr;
}

zepHeldFrame* StreamDecoder::keepReadBuffer() {
    if (!hasFlag(kFrameLocked)) return nullptr;
    zepHeldFrame* kept = keepFrame();
    if (kept != nullptr) clearFlag(kFrameLocked);
    return kept;
}

void StreamDecoder::unlockReadBuffer() {
    if (!hasFlag(kFrameLocked)) return;
    unlockFrame();
    clearFlag(kFrameLocked);
}

}  // namespace vantel
