#pragma once
// Base of every sending transport. It keeps the source and destination
// formats, converts frames when they differ and serialises configuration
// changes with sends. A transport implements sendFrame and, at the start of
// each send, reopens its channel when takeChangeFlags() says so.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffFrameConverter.h"
#include "vantel.h"

// A slot lent by a transport (zepAcquireSendSlot): the caller's until it is
// deleted, on any thread, also after the encoder is gone.
struct zepSendSlot {
    virtual ~zepSendSlot() = default;
};

namespace vantel {

// Writes one whole frame into the memory it is given (the C interface's
// writer and its context).
struct FrameWriter {
    zepFrameWriter write;
    void* context;
    void operator()(uint8_t* frame) const { write(context, frame); }
    // A writer that calls f (any callable taking the frame's memory); f
    // must outlive the writer.
    template <class F>
    static FrameWriter of(F& f) {
        return {[](void* context, unsigned char* frame) { (*static_cast<F*>(context))(frame); },
                &f};
    }
};

class StreamEncoder {
public:
    explicit StreamEncoder(const zepVideoInfo& srcFormat);
    virtual ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // Host name or address (null counts as empty) and port; the memory
    // transport uses only the port, as the block number.
    void setDestAddress(const char* host, uint16_t port);
    // Format in which frames travel, with the compression value that travels
    // with them (any 32-bit value; only its low byte goes on the wire).
    void setDestFormat(const zepVideoInfo& format, uint32_t compression);
    // Sends one frame in the source format (converted first when needed,
    // straight into the transport's own memory where it has any). Frames
    // that cannot go out now are dropped.
    void encode(const void* data);
    // Sends one frame in the source format that write puts in place: into
    // the transport's own memory when no conversion is needed, or into a
    // buffer that is then converted.
    void encodeWith(const FrameWriter& write);
    // A slot of the transport's own memory for one source frame, written
    // later (see zepAcquireSendSlot); null when it has none to lend or a
    // conversion is needed.
    zepSendSlot* acquireSlot(uint8_t*& frame);
    // Hands the frame written into slot over (see zepCommitSendSlot);
    // false when it is not this transport's to hand over.
    bool commitSlot(zepSendSlot* slot);
    // Why the last frame could not go out at all (see zepGetSendError):
    // true with the reason in why; false when it went out or was dropped in
    // normal running.
    bool sendError(std::string& why);

    // Waits at most timeoutMs until the receiver has taken the last frame
    // handed over to it; at once when there is none to wait for.
    void awaitTaken(uint32_t timeoutMs);

protected:
    // awaitTaken under the lock; a transport that cannot tell waits not at all.
    virtual void waitForTaken(uint32_t) {}
    // Sends one frame of size bytes in destFormat(). Called by encode with
    // the encoder's lock held; must not throw for transport errors (a throw
    // is caught by encode and drops the frame).
    virtual void sendFrame(const uint8_t* data, uint32_t size) = 0;
    // Sends one frame of size bytes in destFormat() that write puts in
    // place, under the same lock. This one writes it into a buffer and
    // sends that; a transport with memory of its own to send from
    // overrides it.
    virtual void sendWrittenFrame(const FrameWriter& write, uint32_t size);
    // acquireSlot and commitSlot under the lock, for a frame of size bytes
    // in destFormat(); a transport without memory of its own lends none.
    virtual zepSendSlot* lendSlot(uint32_t, uint8_t*&) { return nullptr; }
    virtual bool commitLentSlot(zepSendSlot*) { return false; }

    // For transports, inside sendFrame (the lock is held there).
    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    const zepVideoInfo& destFormat() const { return m_destFormat; }
    uint32_t compression() const { return m_compression; }
    uint8_t reserved() const { return m_reserved; }
    bool isFormatReady() const { return (m_flags & kFormatReady) != 0; }
    bool hasAddressChanged() const { return (m_flags & kAddressChanged) != 0; }
    bool hasFormatChanged() const { return (m_flags & kFormatChanged) != 0; }
    // True when the address or the format changed since the last call; clears
    // both flags. The transport then closes and reopens before sending.
    bool takeChangeFlags();
    // Inside sendFrame: the channel could not be opened for this frame
    // (why), or it could (empty).
    void setSendError(std::string why) { m_sendError = std::move(why); }

private:
    // Sends a source frame, converted when needed straight into the
    // transport's memory (the lock held).
    void sendSource(const uint8_t* bytes);

    enum Flag : uint8_t { kFormatReady = 1, kAddressChanged = 2, kFormatChanged = 4 };

    std::string m_host;
    uint16_t m_port = 0;
    zepVideoInfo m_srcFormat;
    zepVideoInfo m_destFormat;
    uint32_t m_srcFrameSize;
    std::unique_ptr<ffFrameConverter> m_converter;
    // A frame made here (converted, or written by a caller's writer) for a
    // transport without memory of its own to send from.
    std::vector<uint8_t> m_sendBuffer;
    std::vector<uint8_t> m_writeBuffer;  // a caller's frame written before it is converted
    std::mutex m_mutex;
    std::string m_sendError;  // empty: the last frame was not lost to the channel
    uint32_t m_compression = ZEP_COMPRESSION_NONE;
    uint8_t m_reserved = 0;
    uint8_t m_flags = 0;
};

}  // namespace vantel
