// The real sender to the real receiver, per transport and frame size: every
// frame handed out is exactly a frame that was sent, in sending order, paced
// by the acknowledgements.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "DecoderChecks.h"
#include "NetTestSupport.h"
#include "StreamFactory.h"

namespace {

struct EndToEndCase {
    const char* name;
    zepStreamProtocol protocol;
    zepVideoInfo format;
    uint16_t port;
};

class EndToEndTest : public testing::TestWithParam<EndToEndCase> {};

// Lost, mixed, shifted or reordered bytes between the two ends show here.
// The 1920x1080 24-bit frame (6220800 bytes) is larger than the socket
// buffers and must still arrive whole.
TEST_P(EndToEndTest, EncoderToDecoderDeliversExactFrames) {
    const EndToEndCase c = GetParam();
    auto decoder = vantel::makeDecoder(c.protocol, c.format);
    auto* network = dynamic_cast<vantel::NetworkDecoder*>(decoder.get());
    ASSERT_NE(network, nullptr);
    nettest::openOn(*network, c.port);
    auto encoder = vantel::makeEncoder(c.protocol, c.format);
    ASSERT_NE(encoder, nullptr);
    encoder->setDestAddress("127.0.0.1", c.port);
    nettest::expectPatternFramesArrive(nettest::linkOf(*encoder, *decoder), c.format, 5,
                                       std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(
    Transports, EndToEndTest,
    testing::Values(
        EndToEndCase{"Udp640x480", ZEP_PROTOCOL_UDP, {640, 480, 1, 0}, nettest::kBasePort + 70},
        EndToEndCase{"Udp1920x1080", ZEP_PROTOCOL_UDP, {1920, 1080, 1, 0}, nettest::kBasePort + 71},
        EndToEndCase{"Tcp640x480", ZEP_PROTOCOL_TCP, {640, 480, 1, 0}, nettest::kBasePort + 72},
        EndToEndCase{
            "Tcp1920x1080", ZEP_PROTOCOL_TCP, {1920, 1080, 1, 0}, nettest::kBasePort + 73}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
