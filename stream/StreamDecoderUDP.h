#pragma once
// Receives frames sent by StreamEncoderUDP: datagrams are received
// asynchronously on the network worker and assembled (FrameAssembler) in
// place, the payloads received straight into the frame buffer. A complete
// frame waits for the reader, who reads it in place, while the worker goes
// on draining the socket into the second buffer (never the one the reader
// looks at); with both full, receiving pauses.
//
// Acknowledgements: a frame's id goes back to the sender when the frame has
// been received and waits for the reader, so that its buffer is free for the
// next (at once when the reader holds no frame, else when the reader gives
// the one it holds back), and when a frame is abandoned. The sender, which
// keeps one frame in flight beyond the last acknowledged one, then sends the
// next while the reader reads this one. Opening, polls and the handler gate:
// NetworkDecoder.
//
// The receive buffer is asked for kUdpSocketBufferBytes at open and grown to
// a whole frame's datagrams once a frame of that size is taken, as far as
// the kernel grants (SocketBuffer.h). Where it grants less than a frame (the
// default cap is about 208 KB), the frame must be taken as it arrives: the
// worker keeps reading the socket for up to kSpinLimit after the last
// datagram before it goes back to waiting, so that a wake-up of the worker
// in the middle of a frame, or at the start of the next, does not leave the
// buffer to overflow. Where the buffer holds a whole frame, the worker takes
// what waits and goes back to waiting at once: nothing is lost while it
// sleeps, and a spin would take a core the sender and the reader need.

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "FrameAssembler.h"
#include "NetworkDecoder.h"

namespace vantel {

class StreamDecoderUDP : public NetworkDecoder {
public:
    // Datagrams one completion may take without going back to the reactor.
    static constexpr int kDrainLimit = 256;
    static constexpr std::chrono::microseconds kSpinLimit{200};

    explicit StreamDecoderUDP(const zepVideoInfo& outFormat);
    ~StreamDecoderUDP() override;

    // For tests and tools: the receive buffer the kernel granted and the
    // size asked for (0 while closed).
    int receiveBufferBytes() const { return m_receiveBufferBytes.load(); }
    int receiveBufferAsked() const { return m_receiveBufferAsked.load(); }

protected:
    void openLocked(uint16_t port) override;
    void closeLocked() override;
    uint8_t* waitingFrame(uint32_t& size) override;
    void releaseLocked() override;

private:
    // Where datagrams land; shared with the pending receive, so one that
    // completes as the decoder goes still writes into live memory.
    struct Landing {
        std::array<uint8_t, 65536> buffer{};
        boost::asio::ip::udp::endpoint sender;  // acknowledgements go here
    };

    // Under the gate's mutex.
    void startReceive();
    void sendAck(uint8_t id);
    void sendAcks(const FrameAssembler::Outcome& out);
    // Feeds one datagram in the landing buffer to the assembler.
    void takeDatagram(size_t length);
    // One datagram already waiting, received with its payload in place;
    // false when none was waiting.
    bool receiveInPlace();
    // Takes the datagrams waiting and, where the buffer cannot hold a whole
    // frame, goes on taking them as they come until kSpinLimit passes
    // without one.
    void drain();
    // Whether the receive buffer granted holds every datagram of the frame
    // being filled (or, between frames, of the last one).
    bool holdsWholeFrame();
    // Grows the receive buffer to the frame being filled.
    void fitReceiveBuffer();
    // Worker thread, under the gate's mutex, generation checked.
    void onDatagram(const boost::system::error_code& error, size_t length);

    boost::asio::ip::udp::socket m_socket;
    std::shared_ptr<Landing> m_landing = std::make_shared<Landing>();
    FrameAssembler m_assembler;
    bool m_receiveArmed = false;
    std::atomic<int> m_receiveBufferBytes{0};
    uint64_t m_lastFrameWire = 0;  // worker: wire bytes of the last frame filled
    std::atomic<int> m_receiveBufferAsked{0};
};

}  // namespace vantel
