#pragma once
// Sends frames as UDP datagrams (StreamPacketHeader.h): header, up to 63981
// payload bytes, 3 zero bytes, all datagrams of a frame back to back on a
// socket connected to the destination (unspaced, kBatch to a sendmmsg call:
// a system call per datagram is a cost of its own at small frames). Paced by
// the receiver's one-byte acknowledgements, each the id of a frame the
// receiver is done with (its reader gave it back, or it was abandoned): a
// frame goes only while (frameCounter - lastAck) mod 256 is at most 1.
//
// Choices the wire format leaves open:
// - A frame that finds the window closed waits for the acknowledgement that
//   opens it, up to the stall limit (at most kMaxAckWait), so the sender runs at the rate the
//   receiver gives frames back. Only when none came (the receiver fell
//   behind) is the frame dropped, whole: a frame is either sent entirely or
//   not at all. The wait sleeps in a poll of the socket: a sender spinning
//   for its acknowledgement takes a core the receiver needs to send it.
// - Every (re)open starts pacing afresh (frameCounter and lastAck 0): a new
//   receiver only acknowledges frames it got, so old counters could hold
//   every frame back.
// - A datagram lost on the way leaves a frame that is never acknowledged.
//   When the rule has held frames back for the stall limit since the last
//   frame went out, one frame goes anyway and pacing resumes from it. The
//   limit follows the acknowledgement round trip (4 x its running average,
//   between kMinStallLimit and kMaxStallLimit; kUnmeasuredStallLimit before
//   the first acknowledgement). While frames forced out this
//   way stay unacknowledged (a receiver that stopped reading), the limit
//   doubles with each, up to kMaxProbeInterval, so a stopped receiver is
//   not fed frames it can only drop; a receiver that acknowledges the frame
//   given up on (it abandoned it) is still reading, and the limit goes back.
// - All acknowledgements waiting are read before each frame and the newest
//   one that names a frame sent since the last one counts.
// - The send buffer is asked for a whole frame's datagrams (SocketBuffer.h).
//   The receiver's buffer may hold far less (a few datagrams where the
//   kernel's default cap holds), and on loopback a datagram that finds it
//   full is lost without a word to the sender. So the datagrams of a frame
//   are spaced by a gap that adapts to what the receiver takes: none at
//   first; each frame forced out past the rule (one was lost) doubles it,
//   from kMinGap up to kMaxGap; each acknowledged frame shortens it by a
//   quarter, down to none again (quickly: at the widest gap a frame takes
//   long to go, and a gap kept after the trouble passed costs throughput).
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
    static constexpr std::chrono::milliseconds kMinStallLimit{1};
    static constexpr std::chrono::milliseconds kMaxStallLimit{250};
    static constexpr std::chrono::milliseconds kUnmeasuredStallLimit{20};
    static constexpr std::chrono::milliseconds kMaxProbeInterval{1000};
    static constexpr std::chrono::milliseconds kMaxAckWait{50};
    static constexpr std::chrono::microseconds kMinGap{4};
    static constexpr std::chrono::microseconds kMaxGap{200};
    // Unspaced datagrams handed to the kernel in one call.
    static constexpr uint32_t kBatch = 64;
    // How long a full send buffer may hold a datagram up before the frame is
    // given up.
    static constexpr int kSendWaitMs = 100;

    explicit StreamEncoderUDP(const zepVideoInfo& srcFormat);
    ~StreamEncoderUDP() override;

    // Fixes how long the pacing rule may hold frames back before one goes
    // anyway (instead of following the round trip). For tests and tools.
    void setStallLimit(std::chrono::milliseconds limit) { m_fixedStallLimitMs = limit.count(); }

    // Fixes how long a frame may wait for the acknowledgement that lets it
    // go (instead of the stall limit, at most kMaxAckWait). For tests.
    void setAckWait(std::chrono::milliseconds wait) { m_fixedAckWaitMs = wait.count(); }

    // For tests and tools: what went out since creation, and the send
    // buffer the kernel granted at the last open (0 while never open).
    uint64_t framesSent() const { return m_framesSent.load(); }
    uint64_t framesDropped() const { return m_framesDropped.load(); }
    uint64_t datagramsSent() const { return m_datagramsSent.load(); }
    int sendBufferBytes() const { return m_sendBufferBytes.load(); }

protected:
    void sendFrame(const uint8_t* data, uint32_t size) override;

private:
    using Clock = std::chrono::steady_clock;

    bool open(uint32_t size);
    void close();
    void readAcks();
    bool windowOpen() const { return uint8_t(m_frameCounter - m_lastAck) <= 1; }
    // Waits for the acknowledgement that opens the window until deadline.
    bool awaitWindow(Clock::time_point deadline);
    bool mayGo();
    void setGap(Clock::duration gap);
    // Before datagram k of a frame whose first went at start.
    void keepGap(Clock::time_point start, uint32_t k) const;
    Clock::duration stallLimit() const;
    // Every datagram of the frame, spaced by the gap; false on an error of
    // the socket.
    bool sendDatagrams(const uint8_t* header, const uint8_t* data, uint32_t size);

    StreamThread m_worker;  // first: the socket below lives on its io_context
    boost::asio::ip::udp::socket m_socket;
    StreamPacketHeader m_header{};  // written at open; frameId per frame
    bool m_headerAcceptable = false;
    uint8_t m_lastAck = 0;
    uint8_t m_frameCounter = 0;
    Clock::time_point m_lastSent{};
    std::array<Clock::time_point, 256> m_sentAt{};  // by frameId
    Clock::duration m_roundTrip{};                  // running average; 0 until measured
    int m_forcedInARow = 0;   // frames sent past the rule since the last acknowledgement
    Clock::duration m_gap{};  // between the datagrams of a frame
    std::atomic<long long> m_fixedStallLimitMs{0};  // 0: follow the round trip
    std::atomic<long long> m_fixedAckWaitMs{0};     // 0: from the stall limit
    std::atomic<uint64_t> m_framesSent{0};
    std::atomic<uint64_t> m_framesDropped{0};
    std::atomic<uint64_t> m_datagramsSent{0};
    std::atomic<int> m_sendBufferBytes{0};
};

}  // namespace vantel
