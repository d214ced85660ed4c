#pragma once
// Receives frames sent by StreamEncoderUDP: datagrams are received
// asynchronously on the network worker and assembled (FrameAssembler) in
// place, the payloads received straight into the frame buffer. A complete
// frame waits for the reader, who reads it in place, while the worker goes
// on draining the socket into the second buffer (never the one the reader
// looks at); with both full, receiving pauses. Giving the frame back
// acknowledges its id to the sender. Opening, polls and the handler gate:
// NetworkDecoder.

#include <array>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <memory>

#include "FrameAssembler.h"
#include "NetworkDecoder.h"

namespace vantel {

class StreamDecoderUDP : public NetworkDecoder {
public:
    // Datagrams one completion may take without going back to the reactor.
    static constexpr int kDrainLimit = 256;

    explicit StreamDecoderUDP(const zepVideoInfo& outFormat);
    ~StreamDecoderUDP() override;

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
    // Worker thread, under the gate's mutex, generation checked.
    void onDatagram(const boost::system::error_code& error, size_t length);

    boost::asio::ip::udp::socket m_socket;
    std::shared_ptr<Landing> m_landing = std::make_shared<Landing>();
    FrameAssembler m_assembler;
    bool m_receiveArmed = false;
};

}  // namespace vantel
