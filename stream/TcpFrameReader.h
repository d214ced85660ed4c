#pragma once
// Reads the TCP framing (StreamPacketHeader.h: 16-byte header, 3 zero bytes,
// frameSize bytes) from a byte stream. Plain code: the decoder reads from its
// connection straight into writePtr() (the frame body lands in a frame
// buffer without a copy) and reports how many bytes arrived.
//
// Two frame buffers: the waiting one, which the reader looks at in place,
// and the one being filled, so the stream keeps moving while the reader
// works. Nothing more is wanted while both are full, or while a header of a
// new format waits: the format the decoder has adopted must stay the waiting
// frame's until the reader has given it back.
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
#include "FrameBuffer.h"
#include "StreamPacketHeader.h"

namespace vantel {

class TcpFrameReader {
public:
    explicit TcpFrameReader(uint32_t maxFrameBytes = kMaxNetworkFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    enum class Event {
        More,       // nothing for the decoder to do
        Waiting,    // a frame now waits for the reader
        Discarded,  // a frame was read past; acknowledge discardedId()
        Broken,     // bad framing: drop the connection, then reset()
    };

    // Where the next bytes of the stream go and how many are wanted there
    // (0 while both buffers are full, or when broken).
    uint8_t* writePtr();
    size_t wanted() const;
    // n bytes (at most wanted()) were written at writePtr().
    Event advance(size_t n, FormatSink& sink);

    // The frame waiting for the reader.
    bool hasFrame() const { return m_hasFrame; }
    uint8_t* frame() { return m_waiting.data(); }
    // Bytes of memory held for the frame being read (it grows with the
    // bytes that came, whatever the header claims).
    size_t fillingMemory() const { return m_filling.capacity(); }
    uint32_t frameSize() const { return uint32_t(m_waiting.size()); }
    uint8_t frameId() const { return m_waitingId; }
    uint8_t discardedId() const { return m_header.frameId; }

    // The reader gave the waiting frame back. A frame completed meanwhile
    // takes its place (hasFrame() again), or a header held back is taken;
    // reading may resume.
    void release(FormatSink& sink);
    // New connection: forget the frame in progress; a waiting one stays.
    void reset();
    // Forget everything.
    void clear();

private:
    enum class State { Header, HeaderHeld, Body, Discard, Full, Broken };
    Event takeHeader(FormatSink& sink);
    // Whether the sink must adopt m_header's format first (asked once per
    // header: it takes the decoder's lock).
    bool needsAdopting(FormatSink& sink) const;
    void beginBody(FormatSink& sink, bool newFormat);
    void promote();

    uint32_t m_maxFrameBytes;
    State m_state = State::Header;
    std::array<uint8_t, kTcpFramePrefixSize> m_prefix{};
    StreamPacketHeader m_header{};
    size_t m_got = 0;       // bytes of the current part (prefix or body) read so far
    FrameBuffer m_filling;  // the frame being read
    FrameBuffer m_waiting;  // the frame the reader has or will get
    bool m_hasFrame = false;
    uint8_t m_waitingId = 0;
    std::vector<uint8_t> m_scratch;  // discarded bodies go through here
};

}  // namespace vantel
