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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FormatSink.h"

namespace vantel {

class FrameAssembler {
public:
    explicit FrameAssembler(uint32_t maxFrameBytes = kMaxNetworkFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    // What one datagram did.
    struct Outcome {
        bool accepted = false;  // its header was taken
        uint8_t ackCount = 0;   // acknowledgements to send now, in order
        uint8_t acks[2] = {0, 0};
        bool complete = false;  // a whole frame waits: feed nothing until release()
    };

    Outcome addDatagram(const uint8_t* data, size_t length, FormatSink& sink);

    bool isComplete() const { return m_hasFrame && !m_broken && m_received == m_frame.size(); }
    // The frame being assembled (complete when isComplete()).
    uint8_t* frame() { return m_frame.data(); }
    uint32_t frameSize() const { return uint32_t(m_frame.size()); }
    // frameId of the frame being assembled or waiting.
    uint8_t currentId() const { return m_currentId; }

    // The reader gave the frame back: the next frame goes into the same
    // buffer from its start.
    void release();
    // Forgets the frame (socket closed or reopened).
    void reset();

private:
    void addAck(Outcome& out, uint8_t id) const { out.acks[out.ackCount++] = id; }

    uint32_t m_maxFrameBytes;
    std::vector<uint8_t> m_frame;
    bool m_hasFrame = false;  // a write position exists (frame buffer sized)
    bool m_broken = false;    // the current frame overran: ignore it until the next id
    uint32_t m_received = 0;  // payload bytes placed for the current frame
    uint8_t m_currentId = 0;
};

}  // namespace vantel
