#include "FrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantel {

FrameAssembler::Outcome FrameAssembler::addDatagram(const uint8_t* data, size_t length,
                                                    FormatSink& sink) {
    Outcome out;
    if (!wantsMore()) return out;
    ParsedDatagram d;
    if (!parseDatagram(data, length, d)) return out;
    const StreamPacketHeader& h = d.header;
    const bool checked = continuesFilling(h, sink);
    if (!checked && !isAcceptableHeader(h, m_maxFrameBytes)) return out;
    out.accepted = true;

    const zepVideoInfo format = formatOfHeader(h);
    if (!checked && sink.formatNeedsAdopting(format, h.compression, h.reserved)) {
        if (m_hasWaiting) {
            // The waiting frame is read in the adopted format: the new one
            // is adopted once the reader has given it back.
            m_held.assign(data, data + length);
            return out;
        }
        // A new format drops whatever was assembled in the old one.
        sink.adoptFormat(format, h.compression, h.reserved);
        dropFilling();
    }

    if (!m_hasFilling) m_currentId = h.frameId;
    if (h.frameId != m_currentId) {
        // Another frame began before this one was finished: it is done with.
        addAck(out, m_currentId);
        m_currentId = h.frameId;
        m_received = 0;
        m_broken = false;
    }
    if (!sink.canStoreFrames() || m_broken) return out;

    // Passed the checks, in the format adopted now: the frame being filled
    // (if any) goes on with it, whether or not its payload fits.
    m_fillingHeader = h;
    if (!m_hasFilling || m_filling.size() != h.frameSize) {
        m_filling.begin(h.frameSize);
        m_hasFilling = true;
        m_received = 0;
    }
    if (d.payloadLength > m_filling.size() - m_received) {
        m_broken = true;
        addAck(out, m_currentId);
        return out;
    }
    // Memory for the bytes that came, not for the size the header claims.
    m_filling.reserve(m_received + d.payloadLength, m_received);
    if (d.payloadLength) std::memcpy(m_filling.data() + m_received, d.payload, d.payloadLength);
    m_received += uint32_t(d.payloadLength);
    if (m_received == m_filling.size()) filled(out);
    return out;
}

uint8_t* FrameAssembler::payloadSlot(size_t& room) {
    if (!wantsMore() || !m_hasFilling || m_broken || m_received >= m_filling.size()) {
        room = 0;
        return nullptr;
    }
    try {
        // Room for the largest datagram, grown as the frame comes in.
        m_filling.reserve(m_received + kMaxDatagramPayload, m_received);
    } catch (...) {
        // None to be had: the datagram goes the ordinary way, which drops
        // the frame.
    }
    // (The bytes received so far are in memory: m_received <= capacity.)
    room = std::min(m_filling.size(), m_filling.capacity()) - m_received;
    if (room == 0) return nullptr;
    return m_filling.data() + m_received;
}

bool FrameAssembler::addPlaced(const uint8_t* header, size_t length, FormatSink& sink,
                               Outcome& out) {
    if (!wantsMore() || length < kPacketOverhead || !m_hasFilling || m_broken) return false;
    const StreamPacketHeader h = readPacketHeader(header);
    const size_t payload = length - kPacketOverhead;
    if (h.frameId != m_currentId || h.frameSize != m_filling.size() ||
        payload > std::min(m_filling.size(), m_filling.capacity()) - m_received)
        return false;
    if (!continuesFilling(h, sink) &&
        (!isAcceptableHeader(h, m_maxFrameBytes) ||
         sink.formatNeedsAdopting(formatOfHeader(h), h.compression, h.reserved) ||
         !sink.canStoreFrames()))
        return false;
    out = Outcome{};
    out.accepted = true;
    m_fillingHeader = h;
    m_received += uint32_t(payload);
    if (m_received == m_filling.size()) filled(out);
    return true;
}

bool FrameAssembler::continuesFilling(const StreamPacketHeader& h, FormatSink& sink) const {
    // The frame being filled took m_fillingHeader after it passed the checks
    // and its format was adopted; adopting another format drops the filling,
    // and the decoder forgetting its format shows in canStoreFrames(). So a
    // datagram with the same header passes them too.
    return m_hasFilling && sink.canStoreFrames() &&
           std::memcmp(&h, &m_fillingHeader, sizeof h) == 0;
}

void FrameAssembler::filled(Outcome& out) {
    if (m_hasWaiting)
        m_full = true;  // waits until the reader gives the other one back
    else
        promote(out);
}

void FrameAssembler::promote(Outcome& out) {
    // Swapping keeps both allocations: the buffer given back is filled next.
    std::swap(m_filling, m_waiting);
    m_waitingId = m_currentId;
    m_hasWaiting = true;
    m_hasFilling = false;
    m_received = 0;
    m_full = false;
    out.frameWaiting = true;
}

FrameAssembler::Outcome FrameAssembler::release(FormatSink& sink) {
    Outcome out;
    if (!m_hasWaiting) return out;
    m_hasWaiting = false;
    if (m_full) {
        promote(out);
    } else if (!m_held.empty()) {
        const std::vector<uint8_t> held = std::move(m_held);
        m_held.clear();
        out = addDatagram(held.data(), held.size(), sink);
    }
    return out;
}

void FrameAssembler::dropFilling() {
    // clear() keeps the capacity: the next frame of the same size needs no
    // new allocation.
    m_filling.clear();
    m_hasFilling = false;
    m_received = 0;
    m_broken = false;
    m_full = false;
}

void FrameAssembler::reset() {
    dropFilling();
    m_waiting.clear();
    m_hasWaiting = false;
    m_held.clear();
}

}  // namespace vantel
