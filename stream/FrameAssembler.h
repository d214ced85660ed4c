#pragma once
// Reassembles frames from UDP datagrams (wire format in StreamPacketHeader.h).
// Plain code: the decoder feeds it the datagrams its socket received and
// sends the acknowledgements it asks for.
//
// Datagrams carry no index: payloads are placed in arrival order. A datagram
// whose frameId differs from the frame being assembled abandons that frame
// (its id is acknowledged) and starts over. Outside input is checked first:
// datagrams shorter than 19 bytes and headers that fail isAcceptableHeader
// are ignored without allocating anything; a payload that would run past
// frameSize breaks the frame (it is acknowledged as abandoned and never
// handed out, since it could only complete with wrong bytes).
//
// Two frame buffers: the waiting one, which the reader reads in place, and
// the one being filled, so the socket is drained while the reader works.
// Taking more stops (wantsMore() false) while both are full, or while a
// datagram of a new format is held back: the format the decoder has adopted
// must stay the waiting frame's until the reader has given it back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FormatSink.h"
#include "FrameBuffer.h"
#include "StreamPacketHeader.h"

namespace vantel {

class FrameAssembler {
public:
    explicit FrameAssembler(uint32_t maxFrameBytes = kMaxNetworkFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    // What one datagram (or a release) did.
    struct Outcome {
        bool accepted = false;  // a header was taken
        uint8_t ackCount = 0;   // acknowledgements to send now, in order
        uint8_t acks[2] = {0, 0};
        bool frameWaiting = false;  // a frame now waits for the reader
    };

    // Only while wantsMore().
    Outcome addDatagram(const uint8_t* data, size_t length, FormatSink& sink);

    // Receiving in place: the payload of a datagram that continues the frame
    // being filled belongs at payloadSlot(), room bytes at most (null and 0
    // while no frame is being filled). The receiver may let the socket write
    // the rest of each datagram there too: bytes past what has been
    // assembled are not part of the frame yet.
    uint8_t* payloadSlot(size_t& room);
    // A datagram of length bytes was received with its 16 header bytes at
    // header and its payload already at payloadSlot(). Counts it and returns
    // true when it continues the frame being filled and fits; otherwise
    // changes nothing and returns false, and the caller feeds the whole
    // datagram (put together again) through addDatagram.
    bool addPlaced(const uint8_t* header, size_t length, FormatSink& sink, Outcome& out);

    // More datagrams may be taken.
    bool wantsMore() const { return !m_full && m_held.empty(); }

    // The frame waiting for the reader.
    bool hasFrame() const { return m_hasWaiting; }
    uint8_t* frame() { return m_waiting.data(); }
    // Bytes of memory held for the frame being filled (it grows with the
    // payloads that came, whatever the header claims).
    size_t fillingMemory() const { return m_filling.capacity(); }
    uint32_t frameSize() const { return uint32_t(m_waiting.size()); }
    // A frame is being filled and takes more datagrams: frameSize of its
    // (checked) header; 0 otherwise.
    uint32_t fillingFrameSize() const {
        return m_hasFilling && !m_broken && !m_full ? uint32_t(m_filling.size()) : 0;
    }
    uint8_t frameId() const { return m_waitingId; }

    // The reader gave the waiting frame back: a frame completed meanwhile
    // waits now, or the datagram held back is taken.
    Outcome release(FormatSink& sink);
    // Forgets everything (socket closed or reopened).
    void reset();

private:
    void addAck(Outcome& out, uint8_t id) const { out.acks[out.ackCount++] = id; }
    // A datagram of the frame being filled, with the very header its
    // datagrams came with so far: no need to check the header or ask the
    // sink about its format again (once per datagram, under the decoder's
    // lock).
    bool continuesFilling(const StreamPacketHeader& h, FormatSink& sink) const;
    void dropFilling();
    void filled(Outcome& out);
    void promote(Outcome& out);

    uint32_t m_maxFrameBytes;
    // The frame being filled.
    FrameBuffer m_filling;
    bool m_hasFilling = false;  // a write position exists (buffer sized for it)
    bool m_broken = false;      // it overran: ignore it until the next id
    uint32_t m_received = 0;    // payload bytes placed
    uint8_t m_currentId = 0;
    // The header it goes on with: checked, in the format adopted now.
    StreamPacketHeader m_fillingHeader{};
    bool m_full = false;  // it is complete and waits for the waiting one to go
    // The frame waiting for the reader.
    FrameBuffer m_waiting;
    bool m_hasWaiting = false;
    uint8_t m_waitingId = 0;
    // A datagram of a new format that came while a frame waits.
    std::vector<uint8_t> m_held;
};

}  // namespace vantel
