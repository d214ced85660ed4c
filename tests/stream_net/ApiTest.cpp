// The network transports through the exported interface of libvantel, the
// way another program uses them: protocol 1 (UDP) and 2 (TCP), sender and
// receiver in one process on loopback.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DecoderChecks.h"
#include "NetTestSupport.h"
#include "vantel.h"

namespace {

struct ApiCase {
    zepStreamProtocol protocol;
    uint16_t port;
    const char* host;
};

class NetworkApiTest : public testing::TestWithParam<ApiCase> {};

// A transport the factory does not make, or one that never delivers, fails
// here: frames sent with zepEncode, or written in place with zepEncodeWith
// (every other frame), must come out of zepLockReadBuffer exactly, with the
// sender's format.
TEST_P(NetworkApiTest, FramesSentWithZepEncodeOrWrittenInPlaceArriveExactly) {
    const ApiCase c = GetParam();
    zepVideoInfo format{320, 240, 1, 0};
    void* decoder = zepGetDecoder(c.protocol, &format);
    ASSERT_NE(decoder, nullptr);
    zepSetSourceAddress(decoder, c.port);
    EXPECT_FALSE(zepHasNewFrame(decoder));
    void* encoder = zepGetEncoder(c.protocol, &format);
    ASSERT_NE(encoder, nullptr);
    zepSetDestAddress(encoder, c.host, c.port);
    zepSetDestFormat(encoder, &format, ZEP_COMPRESSION_NONE);

    struct Source {
        const uint8_t* frame;
        size_t size;
    };
    uint32_t sends = 0;
    bool copiedArrived = false, writtenArrived = false;
    const nettest::FrameLink link{
        [&](const uint8_t* frame) {
            if (++sends % 2) {
                zepEncode(encoder, const_cast<uint8_t*>(frame));
                return;
            }
            Source source{frame, size_t(320) * 240 * 3};
            zepEncodeWith(
                encoder,
                [](void* context, unsigned char* into) {
                    const Source& from = *static_cast<const Source*>(context);
                    std::memcpy(into, from.frame, from.size);
                },
                &source);
        },
        [&]() -> const uint8_t* {
            const uint8_t* p =
                zepWaitForNewFrame(decoder, 0) ? zepLockReadBuffer(decoder, 0) : nullptr;
            // The frames' seeds count the sends from 1: odd ones were copied.
            if (p) (nettest::seedOf(p) % 2 ? copiedArrived : writtenArrived) = true;
            return p;
        },
        [decoder] {
            EXPECT_EQ(zepGetRecvWidth(decoder), 320u);
            EXPECT_EQ(zepGetRecvHeight(decoder), 240u);
            EXPECT_EQ(zepGetRecvDepth(decoder), 1u);
            zepUnlockReadBuffer(decoder);
        }};
    nettest::expectPatternFramesArrive(link, format, 4);
    EXPECT_TRUE(copiedArrived);
    EXPECT_TRUE(writtenArrived);
    zepDeleteEncoder(encoder);
    zepDeleteDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, NetworkApiTest,
    testing::Values(ApiCase{ZEP_PROTOCOL_UDP, nettest::kBasePort + 50, "127.0.0.1"},
                    ApiCase{ZEP_PROTOCOL_TCP, nettest::kBasePort + 51, "localhost"}),
    [](const auto& info) { return info.param.protocol == ZEP_PROTOCOL_UDP ? "Udp" : "Tcp"; });

}  // namespace
