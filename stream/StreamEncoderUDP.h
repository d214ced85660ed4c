#pragma once
// Sends frames as UDP datagrams (StreamPacketHeader.h): header, up to 63981
// payload bytes, 3 zero bytes, all datagrams of a frame back to back on a
// socket connected to the destination. Paced by the receiver's one-byte
// acknowledgements: a frame goes only while (frameCounter - lastAck) mod 256
// is at most 1; a frame held back is dropped.
//
// Choices the wire format leaves open:
// - Every (re)open starts pacing afresh (frameCounter and lastAck 0): a new
//   receiver only acknowledges frames it got, so old counters could hold
//   every frame back.
// - A datagram lost on the way leaves a frame that is never acknowledged.
//   When the rule has held frames back for the stall limit since the last
//   frame went out, one frame goes anyway and pacing resumes from it. The
//   limit follows the acknowledgement round trip (4 x its running average,
//   between kMinStallLimit and kMaxStallLimit), so a loss costs about one
//   round trip on a fast link and a slow reader is not flooded.
// - All acknowledgements waiting are read before each frame and the newest
//   one that names a frame sent since the last one counts.
// - A frame larger than the socket buffers (kUdpSocketBufferBytes, 2048000
//   bytes) goes out in bursts of that size with a short pause between them.
//   Sent back to back, such a frame often overruns the receiver's buffer
//   before the receiver gets to run, and is lost.

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>

#include "StreamEncoder.h"
#include "StreamPacketHeader.h"
#include "StreamThread.h"

namespace vantel {

class StreamEncoderUDP : public StreamEncoder {
public:
    static constexpr std::chrono::milliseconds kMinStallLimit{10};
    static constexpr std::chrono::milliseconds kMaxStallLimit{250};
    static constexpr uint32_t kBurstDatagrams = kUdpSocketBufferBytes / kMaxDatagramSize;  // 32
    static constexpr std::chrono::microseconds kBurstPause{100};

    explicit StreamEncoderUDP(const zepVideoInfo& srcFormat);
    ~StreamEncoderUDP() override;

    // Fixes how long the pacing rule may hold frames back before one goes
    // anyway (instead of following the round trip). For tests and tools.
    void setStallLimit(std::chrono::milliseconds limit) { m_fixedStallLimitMs = limit.count(); }

protected:
    void sendFrame(const uint8_t* data, uint32_t size) override;

private:
    using Clock = std::chrono::steady_clock;

    bool open(uint32_t size);
    void close();
    void readAcks();
    bool mayGo();
    Clock::duration stallLimit() const;

    StreamThread m_worker;  // first: the socket below lives on its io_context
    boost::asio::ip::udp::socket m_socket;
    StreamPacketHeader m_header{};  // written at open; frameId per frame
    bool m_headerAcceptable = false;
    uint8_t m_lastAck = 0;
    uint8_t m_frameCounter = 0;
    Clock::time_point m_lastSent{};
    std::array<Clock::time_point, 256> m_sentAt{};  // by frameId
    Clock::duration m_roundTrip{};                   // running average; 0 until measured
    std::atomic<long long> m_fixedStallLimitMs{0};   // 0: follow the round trip
};

}  // namespace vantel
