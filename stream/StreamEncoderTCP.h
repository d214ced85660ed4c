#pragma once
// Sends frames over one TCP connection: per frame the 19-byte prefix (header
// and 3 zero bytes) and the frame's bytes (StreamPacketHeader.h). The
// receiver answers each frame it is done with by one byte, its frameId; a
// read of those bytes stays armed on the network worker, and frames are held
// back (dropped) while (frameCounter - lastAck) mod 256 is above 2.
//
// Choices left open by the wire format:
// - Every new connection starts pacing afresh (lastAck = frameCounter): a
//   new receiver acknowledges only frames it got. frameCounter keeps
//   counting across connections.
// - The acknowledgement reader never closes the socket: an error marks the
//   connection broken and the next sendFrame, on the caller's thread, closes
//   it. Closing and re-arming the read go through a gate (HandlerGate.h)
//   shared with the handler, so a handler that completes after a close or
//   after destruction touches nothing of the encoder.
// - Connecting and sending block the caller, but boundedly: a connect gets
//   kConnectLimit; a frame is given up when the peer takes no byte for
//   sendLimits.stall or the frame takes longer than sendLimits.total. A frame
//   given up leaves part of it on the stream, so the connection is dropped
//   with it and the next frame connects again.

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "HandlerGate.h"
#include "SocketWait.h"
#include "StreamEncoder.h"
#include "StreamPacketHeader.h"
#include "StreamThread.h"

namespace vantel {

class StreamEncoderTCP : public StreamEncoder {
public:
    static constexpr std::chrono::milliseconds kConnectLimit{1000};
    static constexpr SendLimits kDefaultSendLimits{std::chrono::milliseconds(1000),
                                                   std::chrono::milliseconds(10000)};

    explicit StreamEncoderTCP(const zepVideoInfo& srcFormat);
    ~StreamEncoderTCP() override;

    // For tests and tools; takes effect at the next frame. Atomics, as for
    // the UDP encoder's stall limit: each frame reads them without a lock.
    void setSendLimits(SendLimits limits) {
        m_stallLimitMs = limits.stall.count();
        m_totalLimitMs = limits.total.count();
    }

protected:
    void sendFrame(const uint8_t* data, uint32_t size) override;

private:
    bool open();
    void close();
    // Under the gate's mutex.
    void startAckRead();
    // Worker thread, under the gate's mutex, generation checked.
    void onAck(const boost::system::error_code& error, size_t length);

    StreamThread m_worker;  // first: the socket below lives on its io_context
    boost::asio::ip::tcp::socket m_socket;
    std::shared_ptr<HandlerGate> m_gate = std::make_shared<HandlerGate>();
    // Where acknowledgements land; shared with the pending read, which may
    // complete after the encoder is gone.
    std::shared_ptr<std::array<uint8_t, 64>> m_ackBuffer =
        std::make_shared<std::array<uint8_t, 64>>();
    StreamPacketHeader m_header{};  // written when address or format change
    std::array<uint8_t, kTcpFramePrefixSize> m_prefix{};
    uint8_t m_frameCounter = 0;
    std::atomic<uint8_t> m_lastAck{0};  // written by the worker
    std::atomic<bool> m_broken{false};  // set by the worker: close at the next send
    std::atomic<long long> m_stallLimitMs{kDefaultSendLimits.stall.count()};
    std::atomic<long long> m_totalLimitMs{kDefaultSendLimits.total.count()};
};

}  // namespace vantel
