#pragma once
// Base of every receiving transport. It keeps the output format, adopts each
// new received format (building or dropping the converter), and turns the
// transport's frame into the caller's view in lockReadBuffer.
//
// What a transport does: implement hasNewFrame, waitForNewFrame, lockFrame and
// unlockFrame; before storing an incoming frame, call setRecvFormat when
// needsRecvFormat() says the frame's format differs from the adopted one (or
// none is adopted), and store frame data only while isFormatKnown().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ffFrameConverter.h"
#include "vantel.h"

// A frame taken away from its decoder (zepKeepReadBuffer): it stays readable
// and untouched by the sender until it is deleted, on any thread, also after
// the decoder is gone.
struct zepHeldFrame {
    virtual ~zepHeldFrame() = default;
};

namespace vantel {

class StreamDecoder {
public:
    explicit StreamDecoder(const zepVideoInfo& outFormat);
    virtual ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Gives the transport's frame back if the caller still holds it.
    virtual void unlockReadBuffer();
    // A complete frame is waiting.
    virtual bool hasNewFrame() = 0;
    // Answers like hasNewFrame at once; timeoutMs is not used.
    virtual bool waitForNewFrame(uint32_t timeoutMs) = 0;
    // Like hasNewFrame, but a transport that can be woken by its sender
    // waits up to timeoutMs for one; the others answer at once.
    virtual bool awaitNewFrame(uint32_t) { return hasNewFrame(); }
    // Takes the frame handed out in place by lockReadBuffer away from the
    // decoder, which can then go on to the next one; null (the frame stays
    // locked) when the transport cannot keep frames apart or none is held.
    zepHeldFrame* keepReadBuffer();

    void setSourceAddress(uint16_t port);
    void setAdaptiveBuffer(bool adaptive);
    uint32_t getFrameNumber() const { return m_frameNumber.load(std::memory_order_relaxed); }
    uint32_t getRecvWidth() const;
    uint32_t getRecvHeight() const;
    uint32_t getRecvDepth() const;
    uint32_t getRecvOrientation() const;
    // The waiting frame in the output format (or the received one when
    // adaptive), or null. A frame shorter than its format says is refused.
    uint8_t* lockReadBuffer(uint32_t timeoutMs);

protected:
    // The transport's complete frame in recvFormat() and its byte size, or
    // null with size 0. Called without the decoder's lock.
    virtual uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) = 0;
    // The caller is done with the frame from lockFrame; let the next one in.
    virtual void unlockFrame() = 0;
    // Whether the frame from lockFrame still held what it held when it was
    // locked, after it was read (a shared block can be shrunk under it).
    virtual bool isFrameIntact() const { return true; }
    // The frame from lockFrame as a frame of its own, or null.
    virtual zepHeldFrame* keepFrame() { return nullptr; }

    // Adopts the format of incoming frames (takes the decoder's lock).
    void setRecvFormat(const zepVideoInfo& format, uint32_t compression, uint8_t reserved);
    // True when a frame of this format must go through setRecvFormat first:
    // no format adopted yet, or any of the three values differs.
    bool needsRecvFormat(const zepVideoInfo& format, uint32_t compression, uint8_t reserved) const;

    // True for a transport whose port 0 names a channel (the shared block
    // "ZEP_MEM_DATA_0"): setting 0 on a new decoder then configures it. For
    // the sockets 0 stays "not set".
    virtual bool takesPortZero() const { return false; }

    uint16_t port() const { return m_port.load(std::memory_order_acquire); }
    bool isFormatKnown() const { return hasFlag(kFormatKnown); }
    bool isAddressSet() const { return hasFlag(kAddressSet); }
    bool hasAddressChanged() const { return hasFlag(kAddressChanged); }
    // True when the port changed since the last call; clears the flag. The
    // transport then closes and reopens on port().
    bool takeAddressChanged() {
        return (m_flags.fetch_and(uint8_t(~kAddressChanged)) & kAddressChanged) != 0;
    }
    bool isAdaptive() const { return hasFlag(kAdaptive); }
    // One more frame given back (the memory transport counts them).
    void advanceFrameNumber() { m_frameNumber.fetch_add(1, std::memory_order_relaxed); }

private:
    enum Flag : uint8_t {
        kFormatKnown = 1,
        kAddressSet = 2,
        kAddressChanged = 4,
        kAdaptive = 8,
        kFrameLocked = 16,
    };
    bool hasFlag(Flag f) const { return (m_flags.load(std::memory_order_acquire) & f) != 0; }
    void setFlag(Flag f) { m_flags.fetch_or(f); }
    void clearFlag(Flag f) { m_flags.fetch_and(uint8_t(~f)); }
    uint32_t recvField(int32_t zepVideoInfo::*field) const;

    mutable std::mutex m_mutex;
    zepVideoInfo m_recvFormat{};
    zepVideoInfo m_outFormat;
    std::unique_ptr<ffFrameConverter> m_converter;
    std::atomic<uint16_t> m_port{0};
    std::atomic<uint8_t> m_frameNumber{0};
    uint32_t m_outFrameSize;
    std::vector<uint8_t> m_outBuffer;
    uint32_t m_compression = 0;
    uint8_t m_reserved = 0;
    std::atomic<uint8_t> m_flags{0};
};

}  // namespace vantel
