// The UDP receiver fed by a raw socket acting as sender (crafted datagrams,
// acknowledgements it must send back) and by the real encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "DecoderChecks.h"
#include "NetTestSupport.h"
#include "StreamDecoderUDP.h"
#include "StreamPacketHeader.h"

using nettest::datagramBytes;
using nettest::expectFrame;
using nettest::kBasePort;
using nettest::openOn;
using nettest::patternFrame;
using nettest::RawUdp;
using nettest::waitUntil;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};

// Sends the datagrams [firstDatagram, endDatagram) of a frame.
void sendFrame(const RawUdp& raw, uint16_t port, uint8_t id, const zepVideoInfo& f,
               const std::vector<uint8_t>& frame, size_t firstDatagram = 0,
               size_t endDatagram = SIZE_MAX) {
    const auto datagrams = nettest::frameDatagrams(id, f, frame);
    endDatagram = std::min(endDatagram, datagrams.size());
    for (size_t k = firstDatagram; k < endDatagram; ++k) raw.sendTo(port, datagrams[k]);
}

// The acknowledgement bytes that arrive until (and including) `until`.
std::vector<uint8_t> acksUntil(const RawUdp& raw, uint8_t until) {
    std::vector<uint8_t> acks;
    while (auto d = raw.receive()) {
        if (d->bytes.size() != 1) break;
        acks.push_back(d->bytes[0]);
        if (d->bytes[0] == until) break;
    }
    return acks;
}

// Wrong placement, a missing acknowledgement or a wrong received format.
TEST(UdpDecoderTest, CraftedFrameIsDeliveredAndAcknowledgedWhenGivenBack) {
    const uint16_t port = kBasePort + 20;
    vantel::StreamDecoderUDP decoder(k320x240);
    openOn(decoder, port);
    EXPECT_EQ(decoder.getRecvWidth(), 0u);
    RawUdp raw;
    const auto f5 = patternFrame(k320x240, 5);
    sendFrame(raw, port, 5, k320x240, f5);
    expectFrame(decoder, f5);
    EXPECT_EQ(decoder.getRecvWidth(), 320u);
    EXPECT_EQ(decoder.getRecvHeight(), 240u);
    EXPECT_EQ(decoder.getRecvDepth(), 1u);
    EXPECT_EQ(decoder.getRecvOrientation(), 0u);
    EXPECT_EQ(acksUntil(raw, 5), std::vector<uint8_t>{5});
    EXPECT_FALSE(decoder.hasNewFrame());

    // The next frame follows with its own acknowledgement.
    const auto f6 = patternFrame(k320x240, 6);
    sendFrame(raw, port, 6, k320x240, f6);
    expectFrame(decoder, f6);
    EXPECT_EQ(acksUntil(raw, 6).back(), 6);
}

// Frame 5 loses its tail; frame 6 begins: 5 is acknowledged as abandoned and
// 6 is assembled from its start, not on top of 5's bytes.
TEST(UdpDecoderTest, InterruptedFrameIsAbandonedAndAcknowledged) {
    const uint16_t port = kBasePort + 21;
    vantel::StreamDecoderUDP decoder(k320x240);
    openOn(decoder, port);
    RawUdp raw;
    const auto f5 = patternFrame(k320x240, 5), f6 = patternFrame(k320x240, 6);
    sendFrame(raw, port, 5, k320x240, f5, 0, 2);
    sendFrame(raw, port, 6, k320x240, f6);
    EXPECT_EQ(acksUntil(raw, 5), std::vector<uint8_t>{5});
    expectFrame(decoder, f6);
}

struct BadInput {
    const char* what;
    std::vector<std::vector<uint8_t>> datagrams;
    std::optional<uint8_t> abandoned;  // id the decoder must acknowledge
};

// Outside input between good frames: skipped without a crash, without
// changing the received format, and without corrupting the next frame.
TEST(UdpDecoderTest, MalformedDatagramsAreSkipped) {
    const uint16_t port = kBasePort + 22;
    const auto filler = patternFrame(k320x240, 99);
    auto shortOne = datagramBytes(40, k320x240, 230400, filler.data(), 10);
    shortOne.resize(18);
    std::vector<std::vector<uint8_t>> overrun;
    for (int k = 0; k < 4; ++k)  // 4 x 63981 bytes do not fit in 230400
        overrun.push_back(datagramBytes(50, k320x240, 230400, filler.data(), 63981));
    const BadInput cases[] = {
        {"18-byte datagram", {shortOne}, std::nullopt},
        {"frameSize not the format's",
         {datagramBytes(41, k320x240, 1000, filler.data(), 100)},
         std::nullopt},
        {"unknown depth",
         {datagramBytes(42, {320, 240, 7, 0}, 230400, filler.data(), 100)},
         std::nullopt},
        {"4 GiB frame",
         {datagramBytes(43, {65535, 65535, 1, 0}, 0xFFFFFFFDu, filler.data(), 1)},
         std::nullopt},
        {"payload past frameSize", overrun, uint8_t(50)},
    };
    vantel::StreamDecoderUDP decoder(k320x240);
    openOn(decoder, port);
    RawUdp raw;
    uint8_t id = 100;
    for (const auto& c : cases) {
        for (const auto& d : c.datagrams) raw.sendTo(port, d);
        const auto good = patternFrame(k320x240, id);
        sendFrame(raw, port, id, k320x240, good);
        SCOPED_TRACE(c.what);
        expectFrame(decoder, good);
        EXPECT_EQ(decoder.getRecvDepth(), 1u);
        const auto acks = acksUntil(raw, id);
        ASSERT_FALSE(acks.empty()) << c.what;
        EXPECT_EQ(acks.back(), id) << c.what;
        for (uint8_t a : acks) {
            const bool expected =
                a == id || a == uint8_t(id - 1) || (c.abandoned && a == *c.abandoned);
            EXPECT_TRUE(expected) << c.what << ": acknowledged " << int(a);
        }
        if (c.abandoned) {
            EXPECT_NE(std::find(acks.begin(), acks.end(), *c.abandoned), acks.end()) << c.what;
        }
        ++id;
    }
}

// An adaptive decoder and a raw sender, for the changes of format.
class UdpFormatChangeTest : public testing::Test {
protected:
    void openAdaptive(uint16_t port) {
        decoder.setAdaptiveBuffer(true);
        openOn(decoder, port);
    }
    const zepVideoInfo grey{160, 120, 3, 0};
    vantel::StreamDecoderUDP decoder{k320x240};
    RawUdp raw;
};

// A new format in the middle of a frame: adopted at once, the part in the
// old format dropped.
TEST_F(UdpFormatChangeTest, NewFormatMidFrameIsAdopted) {
    const uint16_t port = kBasePort + 23;
    openAdaptive(port);
    sendFrame(raw, port, 1, k320x240, patternFrame(k320x240, 1), 0, 2);
    const auto g = patternFrame(grey, 2);
    sendFrame(raw, port, 2, grey, g);
    expectFrame(decoder, g);
    EXPECT_EQ(decoder.getRecvWidth(), 160u);
    EXPECT_EQ(decoder.getRecvDepth(), 3u);
}

// While the reader holds a frame, a frame of a new format must not change
// the format the held frame is read in; it follows once the first is given
// back.
TEST_F(UdpFormatChangeTest, NewFormatWaitsWhileTheReaderHoldsAFrame) {
    const uint16_t port = kBasePort + 29;
    openAdaptive(port);
    const auto f = patternFrame(k320x240, 1);
    sendFrame(raw, port, 1, k320x240, f);
    ASSERT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));
    const uint8_t* p = decoder.lockReadBuffer(0);
    ASSERT_NE(p, nullptr);
    const auto g = patternFrame(grey, 2);
    sendFrame(raw, port, 2, grey, g);
    EXPECT_FALSE(
        waitUntil([&] { return decoder.getRecvWidth() != 320u; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(std::memcmp(p, f.data(), f.size()), 0);
    decoder.unlockReadBuffer();
    expectFrame(decoder, g);
    EXPECT_EQ(decoder.getRecvWidth(), 160u);
}

// Port 0 on a new decoder configures nothing: nothing is opened.
TEST(UdpDecoderTest, PortZeroOnANewDecoderOpensNothing) {
    vantel::StreamDecoderUDP decoder(k320x240);
    decoder.setSourceAddress(0);
    EXPECT_FALSE(decoder.hasNewFrame());
    EXPECT_FALSE(decoder.hasNewFrame());
    EXPECT_EQ(decoder.boundPort(), 0);
    EXPECT_EQ(decoder.lockReadBuffer(0), nullptr);
}

// A new port is listened on from the next poll, except while the reader
// holds a frame: that frame stays valid until it is given back.
TEST(UdpDecoderTest, NewPortTakesEffectAtTheNextPollOnceNoFrameIsHeld) {
    const uint16_t first = kBasePort + 24, second = kBasePort + 25, third = kBasePort + 26;
    vantel::StreamDecoderUDP decoder(k320x240);
    openOn(decoder, first);
    decoder.setSourceAddress(second);
    EXPECT_FALSE(decoder.hasNewFrame());
    EXPECT_EQ(decoder.boundPort(), second);
    EXPECT_EQ(decoder.getRecvWidth(), 0u);

    RawUdp raw;
    const auto f = patternFrame(k320x240, 3);
    sendFrame(raw, second, 3, k320x240, f);
    ASSERT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));
    const uint8_t* p = decoder.lockReadBuffer(0);
    ASSERT_NE(p, nullptr);
    decoder.setSourceAddress(third);
    EXPECT_TRUE(decoder.hasNewFrame());
    EXPECT_EQ(decoder.boundPort(), second);
    EXPECT_EQ(std::memcmp(p, f.data(), f.size()), 0);
    decoder.unlockReadBuffer();
    EXPECT_FALSE(decoder.hasNewFrame());
    EXPECT_EQ(decoder.boundPort(), third);
}

// A port in use must not leave an unbound socket behind for good: the next
// poll binds once the port is free.
TEST(UdpDecoderTest, PortInUseIsRetriedAtTheNextPoll) {
    const uint16_t port = kBasePort + 27;
    vantel::StreamDecoderUDP decoder(k320x240);
    {
        RawUdp blocker(port);
        decoder.setSourceAddress(port);
        EXPECT_FALSE(decoder.hasNewFrame());
        EXPECT_EQ(decoder.boundPort(), 0);
    }
    EXPECT_FALSE(decoder.hasNewFrame());
    EXPECT_EQ(decoder.boundPort(), port);
    RawUdp raw;
    sendFrame(raw, port, 1, k320x240, patternFrame(k320x240, 1));
    EXPECT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));
}

}  // namespace
