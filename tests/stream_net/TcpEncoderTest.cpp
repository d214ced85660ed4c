// The TCP sender against a raw listener acting as receiver: exact framing,
// pacing on acknowledgements across the 8-bit wrap, reconnecting, and a
// receiver that stops reading.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NetTestSupport.h"
#include "StreamEncoderTCP.h"
#include "StreamPacketHeader.h"

using nettest::Fd;
using nettest::kBasePort;
using nettest::patternFrame;
using nettest::RawTcpListener;
using nettest::readExactly;
using nettest::waitUntil;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};
constexpr size_t kFrameBytes = 230400;

struct TcpFrame {
    std::vector<uint8_t> prefix;
    std::vector<uint8_t> bytes;
};

std::optional<TcpFrame> readFrame(int fd, size_t size) {
    auto prefix = readExactly(fd, 19);
    if (prefix.size() != 19) return std::nullopt;
    auto bytes = readExactly(fd, size);
    if (bytes.size() != size) return std::nullopt;
    return TcpFrame{std::move(prefix), std::move(bytes)};
}

bool hasData(int fd) {
    uint8_t b;
    return ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// Sends the same frame until bytes show up on fd (held-back frames are
// dropped, so only one goes).
void encodeUntilData(vantel::StreamEncoderTCP& encoder, int fd, const std::vector<uint8_t>& f) {
    waitUntil([&] {
        encoder.encode(f.data());
        return hasData(fd);
    });
}

// 230400 frame bytes make 230419 stream bytes: header, 3 zeros, frame; the
// next frame carries the next id.
TEST(TcpEncoderTest, FrameGoesOutAsHeaderThreeZerosAndItsBytes) {
    RawTcpListener listener(kBasePort + 30);
    vantel::StreamEncoderTCP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", kBasePort + 30);
    const auto f0 = patternFrame(k320x240, 1), f1 = patternFrame(k320x240, 2);
    encoder.encode(f0.data());
    encoder.encode(f1.data());
    const Fd peer = listener.accept();
    ASSERT_GE(peer.get(), 0);
    const std::vector<uint8_t> prefix0 = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40,
                                          0x01, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x84,
                                          0x03, 0x00, 0x00, 0x00, 0x00};
    auto a = readFrame(peer.get(), kFrameBytes);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->prefix, prefix0);
    EXPECT_EQ(a->bytes, f0);
    auto b = readFrame(peer.get(), kFrameBytes);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->prefix[0], 1);
    EXPECT_TRUE(std::equal(b->prefix.begin() + 1, b->prefix.end(), prefix0.begin() + 1));
    EXPECT_EQ(b->bytes, f1);
}

// Three frames go before any acknowledgement (at most two beyond frame 0);
// the fourth waits for an acknowledgement of frame 1. Then frames keep
// flowing across the wrap of the 8-bit counter as long as each is
// acknowledged.
TEST(TcpEncoderTest, PacingAllowsTwoFramesBeyondTheLastAcknowledgedAcrossTheWrap) {
    const zepVideoInfo tiny{4, 4, 3, 0};
    RawTcpListener listener(kBasePort + 31);
    vantel::StreamEncoderTCP encoder(tiny);
    encoder.setDestAddress("127.0.0.1", kBasePort + 31);
    for (uint32_t i = 0; i < 6; ++i) encoder.encode(patternFrame(tiny, i).data());
    const Fd peer = listener.accept();
    ASSERT_GE(peer.get(), 0);
    for (uint8_t id = 0; id < 3; ++id) {
        auto f = readFrame(peer.get(), 16);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->prefix[0], id);
        EXPECT_EQ(f->bytes, patternFrame(tiny, id));
    }
    EXPECT_FALSE(hasData(peer.get()));

    uint8_t ack = 0;
    ASSERT_TRUE(nettest::sendAll(peer.get(), &ack, 1));
    for (int i = 0; i < 3; ++i) encoder.encode(patternFrame(tiny, 100).data());
    ack = 1;
    ASSERT_TRUE(nettest::sendAll(peer.get(), &ack, 1));
    // Frame 3 goes once the worker has read the acknowledgement; from then
    // on each frame is acknowledged as it arrives. Ids must follow each
    // other through 255 -> 0, and every frame must be one that was sent.
    uint32_t seed = 1000;
    uint8_t expectedId = 3;
    for (int n = 0; n < 300; ++n) {
        encodeUntilData(encoder, peer.get(), patternFrame(tiny, seed++));
        auto f = readFrame(peer.get(), 16);
        ASSERT_TRUE(f) << n;
        ASSERT_EQ(f->prefix[0], expectedId++) << n;
        ASSERT_EQ(f->bytes, patternFrame(tiny, nettest::seedOf(f->bytes.data()))) << n;
        ASSERT_GE(nettest::seedOf(f->bytes.data()), 1000u) << n;
        ack = f->prefix[0];
        ASSERT_TRUE(nettest::sendAll(peer.get(), &ack, 1));
    }
}

// The receiver goes away and comes back on the same port: the encoder
// notices, reconnects, and its ids go on from where they were.
TEST(TcpEncoderTest, ReconnectsAfterTheReceiverRestartsAndIdsContinue) {
    const uint16_t port = kBasePort + 32;
    vantel::StreamEncoderTCP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", port);
    const auto f = patternFrame(k320x240, 1);
    {
        RawTcpListener listener(port);
        encoder.encode(f.data());
        const Fd peer = listener.accept();
        ASSERT_TRUE(readFrame(peer.get(), kFrameBytes));
    }
    RawTcpListener listener(port);
    Fd peer;
    ASSERT_TRUE(waitUntil([&] {
        encoder.encode(f.data());
        peer = listener.accept(std::chrono::milliseconds(0));
        return peer.get() >= 0;
    }));
    auto next = readFrame(peer.get(), kFrameBytes);
    ASSERT_TRUE(next);
    EXPECT_NE(next->prefix[0], 0);
    EXPECT_EQ(next->bytes, f);
}

// A new destination port between two frames: the second frame closes the
// old connection and goes to the new port.
TEST(TcpEncoderTest, NewPortMovesTheNextFrameToANewConnection) {
    RawTcpListener first(kBasePort + 33), second(kBasePort + 34);
    vantel::StreamEncoderTCP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", kBasePort + 33);
    const auto f = patternFrame(k320x240, 1);
    encoder.encode(f.data());
    const Fd a = first.accept();
    ASSERT_TRUE(readFrame(a.get(), kFrameBytes));
    encoder.setDestAddress("127.0.0.1", kBasePort + 34);
    encoder.encode(f.data());
    EXPECT_TRUE(nettest::waitForClose(a.get()));
    const Fd b = second.accept();
    auto g = readFrame(b.get(), kFrameBytes);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->prefix[0], 1);
}

// A receiver that accepts but never reads must not block the sender for
// ever: the frame is given up within the limits, the connection with it,
// and the next frame connects again.
TEST(TcpEncoderTest, ReceiverThatStopsReadingCostsTheConnectionNotTheCaller) {
    const zepVideoInfo big{1920, 1080, 2, 0};  // 8 MB per frame
    RawTcpListener listener(kBasePort + 35, 65536);
    vantel::StreamEncoderTCP encoder(big);
    encoder.setSendLimits({std::chrono::milliseconds(200), std::chrono::seconds(5)});
    encoder.setDestAddress("127.0.0.1", kBasePort + 35);
    const auto f = patternFrame(big, 1);
    for (int i = 0; i < 3; ++i) encoder.encode(f.data());
    const Fd stuck = listener.accept();
    ASSERT_GE(stuck.get(), 0);
    // Draining it now shows the encoder closed it.
    EXPECT_TRUE(nettest::waitForClose(stuck.get()));
    Fd again;
    ASSERT_TRUE(waitUntil([&] {
        encoder.encode(f.data());
        again = listener.accept(std::chrono::milliseconds(0));
        return again.get() >= 0;
    }));
}

}  // namespace
