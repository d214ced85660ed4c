#pragma once
// Receives frames sent by StreamEncoderUDP: datagrams are received
// asynchronously on the network worker and assembled (FrameAssembler) in
// place, the payloads received straight into the frame buffer. A complete
// frame waits for the reader, who reads it in place, while the worker goes
// on draining the socket into the second buffer (never the one the reader
// looks at); with both full, receiving pauses. Giving the frame back
// acknowledges its id to the sender. The reader's polls never block.
//
// Choices the wire format leaves open:
// - A new port takes effect at the next poll (the socket is closed and bound
//   again), unless the reader holds a frame: then at the first poll after it
//   gave the frame back.
// - A bind that fails (port in use) closes the socket; the next poll tries
//   again.
// - Completion handlers reach the decoder only through a gate (mutex and
//   generation) shared with them: closing or destroying the decoder moves the
//   generation on under the mutex, so a handler that completes later touches
//   nothing of it. The receive buffer lives in the gate, so a receive that
//   completes during destruction writes into live memory.

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

#include "FormatSink.h"
#include "FrameAssembler.h"
#include "StreamDecoder.h"
#include "StreamThread.h"

namespace vantel {

class StreamDecoderUDP : public StreamDecoder, private FormatSink {
public:
    static constexpr int kSocketBufferBytes = 2048000;
    // Datagrams one completion may take without going back to the reactor.
    static constexpr int kDrainLimit = 256;

    explicit StreamDecoderUDP(const zepVideoInfo& outFormat);
    ~StreamDecoderUDP() override;

    bool hasNewFrame() override;
    bool waitForNewFrame(uint32_t timeoutMs) override;

    // For tests: the local port the socket is bound to, 0 while closed.
    uint16_t boundPort() const { return m_boundPort.load(); }

protected:
    uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) override;
    void unlockFrame() override;

private:
    struct Gate {
        std::mutex mutex;
        uint64_t generation = 0;
        std::array<uint8_t, 65536> buffer{};
        boost::asio::ip::udp::endpoint sender;
    };

    bool formatNeedsAdopting(const zepVideoInfo& format, uint32_t compression,
                             uint8_t reserved) override {
        return needsRecvFormat(format, compression, reserved);
    }
    void adoptFormat(const zepVideoInfo& format, uint32_t compression,
                     uint8_t reserved) override {
        setRecvFormat(format, compression, reserved);
    }
    bool canStoreFrames() override { return isFormatKnown(); }

    // Reader's thread.
    bool needsOpen() const;
    bool open();
    void close();
    // Under the gate's mutex.
    void startReceive();
    void sendAck(uint8_t id);
    void closeLocked();
    // Worker thread, under the gate's mutex, generation checked.
    void onDatagram(const boost::system::error_code& error, size_t length);
    // Feeds one datagram in the gate's buffer to the assembler.
    void takeDatagram(size_t length);
    // One datagram already waiting, received with its payload in place;
    // false when none was waiting.
    bool receiveInPlace();
    void sendAcks(const FrameAssembler::Outcome& out);
    // Tells the reader's thread whether a frame waits.
    void publish();

    StreamThread m_worker;  // first: the socket below lives on its io_context
    boost::asio::ip::udp::socket m_socket;
    std::shared_ptr<Gate> m_gate;
    FrameAssembler m_assembler;
    std::atomic<bool> m_complete{false};  // set by the worker, cleared by the reader
    std::atomic<uint16_t> m_boundPort{0};
    bool m_open = false;  // reader's thread only
    bool m_held = false;  // reader's thread only: lockFrame handed the frame out
    bool m_receiveArmed = false;  // under the gate: a receive is pending
};

}  // namespace vantel
