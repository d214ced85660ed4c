#pragma once
// Reads the TCP framing (StreamPacketHeader.h: 16-byte header, 3 zero bytes,
// frameSize bytes) from a byte stream. Plain code: the decoder reads from its
// connection straight into writePtr() (the frame body lands in the frame
// buffer without a copy) and reports how many bytes arrived.
//
// The header is outside input. One that fails isAcceptableHeader, or whose 3
// trailing bytes are not 0, means the stream cannot be trusted to be in step
// any more: the reader turns broken (nothing allocated) and the decoder drops
// the connection. A frame whose format cannot be stored (no converter) is
// read past and reported as discarded, so the stream stays in step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FormatSink.h"

namespace vantel {

class TcpFrameReader {
public:
    explicit TcpFrameReader(uint32_t maxFrameBytes = kMaxNetworkFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    enum class Event {
        More,       // keep reading
        Complete,   // a whole frame waits: read nothing until release()
        Discarded,  // a frame was read past; acknowledge frameId()
        Broken,     // bad framing: drop the connection, then reset()
    };

    // Where the next bytes of the stream go and how many are wanted there
    // (0 while complete or broken).
    uint8_t* writePtr();
    size_t wanted() const;
    // n bytes (at most wanted()) were written at writePtr().
    Event advance(size_t n, FormatSink& sink);

    bool isComplete() const { return m_state == State::Complete; }
    uint8_t* frame() { return m_frame.data(); }
    uint32_t frameSize() const { return uint32_t(m_frame.size()); }
    // frameId of the frame complete or last discarded.
    uint8_t frameId() const { return m_header.frameId; }

    // The reader gave the frame back: read the next header.
    void release();
    // New connection: forget any partial frame (a complete one too).
    void reset();

private:
    enum class State { Header, Body, Discard, Complete, Broken };
    Event takeHeader(FormatSink& sink);

    uint32_t m_maxFrameBytes;
    State m_state = State::Header;
    std::array<uint8_t, kTcpFramePrefixSize> m_prefix{};
    StreamPacketHeader m_header{};
    size_t m_got = 0;  // bytes of the current part (prefix or body) read so far
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_scratch;  // discarded bodies go through here
};

}  // namespace vantel
