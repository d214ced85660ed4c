#include "FrameAssembler.h"

#include <cstring>

namespace vantel {

FrameAssembler::Outcome FrameAssembler::addDatagram(const uint8_t* data, size_t length,
                                                    FormatSink& sink) {
    Outcome out;
    ParsedDatagram d;
    if (!parseDatagram(data, length, d)) return out;
    const StreamPacketHeader& h = d.header;
    if (!isAcceptableHeader(h, m_maxFrameBytes)) return out;
    out.accepted = true;

    // A new format drops whatever was assembled in the old one.
    const zepVideoInfo format = formatOfHeader(h);
    if (sink.formatNeedsAdopting(format, h.compression, h.reserved)) {
        sink.adoptFormat(format, h.compression, h.reserved);
        reset();
    }

    if (!m_hasFrame) m_currentId = h.frameId;
    if (h.frameId != m_currentId) {
        // Another frame began (or the previous one was given back): the
        // current one is done with.
        addAck(out, m_currentId);
        m_currentId = h.frameId;
        m_received = 0;
        m_broken = false;
    }
    if (!sink.canStoreFrames() || m_broken) return out;

    if (m_frame.size() != h.frameSize) {
        m_frame.resize(h.frameSize);
        m_hasFrame = true;
        m_received = 0;
    }
    if (d.payloadLength > m_frame.size() - m_received) {
        m_broken = true;
        addAck(out, m_currentId);
        return out;
    }
    if (d.payloadLength) std::memcpy(m_frame.data() + m_received, d.payload, d.payloadLength);
    m_received += uint32_t(d.payloadLength);
    out.complete = isComplete();
    return out;
}

void FrameAssembler::release() {
    m_received = 0;
    m_broken = false;
}

void FrameAssembler::reset() {
    // clear() keeps the capacity: the next frame of the same size needs no
    // new allocation.
    m_frame.clear();
    m_hasFrame = false;
    m_received = 0;
    m_broken = false;
}

}  // namespace vantel
