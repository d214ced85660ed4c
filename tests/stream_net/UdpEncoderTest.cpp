// The UDP sender against a raw socket acting as receiver: exact datagrams,
// pacing by acknowledgements, reopening, and resuming after a lost frame.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NetTestSupport.h"
#include "StreamEncoderUDP.h"
#include "StreamPacketHeader.h"

using nettest::Datagram;
using nettest::kBasePort;
using nettest::patternFrame;
using nettest::RawUdp;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};

// The datagrams of the next frame the raw receiver sees, by count.
std::vector<Datagram> receiveDatagrams(const RawUdp& raw, size_t count) {
    std::vector<Datagram> out;
    while (out.size() < count) {
        auto d = raw.receive();
        if (!d) break;
        out.push_back(std::move(*d));
    }
    return out;
}

std::vector<uint8_t> payloadOf(const std::vector<Datagram>& ds) {
    std::vector<uint8_t> out;
    for (const auto& d : ds) out.insert(out.end(), d.bytes.begin() + 16, d.bytes.end() - 3);
    return out;
}

// Sends the same frame until the raw receiver gets a datagram (frames held
// back by pacing are dropped, so this ends once one goes); returns the
// datagrams of that frame.
std::vector<Datagram> encodeUntilSent(vantel::StreamEncoderUDP& encoder, const RawUdp& raw,
                                      const std::vector<uint8_t>& frame, size_t datagrams) {
    std::optional<Datagram> first;
    nettest::waitUntil([&] {
        encoder.encode(frame.data());
        first = raw.receiveNow();
        return first.has_value();
    });
    if (!first) return {};
    std::vector<Datagram> out{*first};
    auto rest = receiveDatagrams(raw, datagrams - 1);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Frames 0 and 1 go without any acknowledgement: sends both, returns their
// 8 datagrams (empty when they did not all arrive).
std::vector<Datagram> sendFirstTwo(vantel::StreamEncoderUDP& encoder, const RawUdp& raw,
                                   const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    encoder.encode(a.data());
    encoder.encode(b.data());
    auto ds = receiveDatagrams(raw, 8);
    if (ds.size() != 8) return {};
    EXPECT_EQ(ds[0].bytes[0], 0);
    EXPECT_EQ(ds[4].bytes[0], 1);
    return ds;
}

// Header bytes, payload split, trailer or sizes off by one show here.
TEST(UdpEncoderTest, Frame320x240GoesOutAsFourExactDatagrams) {
    RawUdp raw(kBasePort + 10);
    vantel::StreamEncoderUDP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", raw.port());
    const auto frame = patternFrame(k320x240, 1);
    encoder.encode(frame.data());
    const auto ds = receiveDatagrams(raw, 4);
    ASSERT_EQ(ds.size(), 4u);
    const size_t sizes[] = {64000, 64000, 64000, 38476};
    const uint8_t header[16] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0x01,
                                0xF0, 0x00, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00};
    for (size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(ds[k].bytes.size(), sizes[k]) << k;
        EXPECT_EQ(std::memcmp(ds[k].bytes.data(), header, 16), 0) << k;
        const uint8_t* tail = ds[k].bytes.data() + ds[k].bytes.size() - 3;
        EXPECT_EQ(tail[0] | tail[1] | tail[2], 0) << k;
    }
    EXPECT_EQ(payloadOf(ds), frame);

    // The next frame carries the next id, nothing else changes.
    const auto second = patternFrame(k320x240, 2);
    encoder.encode(second.data());
    const auto ds2 = receiveDatagrams(raw, 4);
    ASSERT_EQ(ds2.size(), 4u);
    EXPECT_EQ(ds2[0].bytes[0], 1);
    EXPECT_EQ(std::memcmp(ds2[3].bytes.data() + 1, header + 1, 15), 0);
    EXPECT_EQ(payloadOf(ds2), second);
}

// Frames 0 and 1 go without acknowledgement; later ones are dropped (not
// queued) until the receiver acknowledges frame 1; then the next frame
// sent carries id 2.
TEST(UdpEncoderTest, PacingHoldsFramesBackUntilAcknowledged) {
    RawUdp raw(kBasePort + 11);
    vantel::StreamEncoderUDP encoder(k320x240);
    encoder.setStallLimit(std::chrono::hours(1));
    encoder.setDestAddress("127.0.0.1", raw.port());
    const auto f0 = patternFrame(k320x240, 10), f1 = patternFrame(k320x240, 11),
               held = patternFrame(k320x240, 12), after = patternFrame(k320x240, 13);
    const auto ds = sendFirstTwo(encoder, raw, f0, f1);
    ASSERT_EQ(ds.size(), 8u);
    for (int i = 0; i < 5; ++i) encoder.encode(held.data());

    // An acknowledgement of frame 0 is not enough with frame 1 in flight.
    raw.sendTo(ds[0].fromPort, {0});
    for (int i = 0; i < 5; ++i) encoder.encode(held.data());
    raw.sendTo(ds[0].fromPort, {1});
    const auto next = encodeUntilSent(encoder, raw, after, 4);
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[0].bytes[0], 2);
    // Nothing of the held-back frames went out before it.
    EXPECT_EQ(payloadOf(next), after);
}

// Reopening for a new destination or format must start pacing afresh: the
// new receiver acknowledges only what it gets, so old counters would hold
// every frame back.
TEST(UdpEncoderTest, ReopenStartsPacingAfresh) {
    RawUdp first(kBasePort + 12), second(kBasePort + 13);
    vantel::StreamEncoderUDP encoder(k320x240);
    encoder.setStallLimit(std::chrono::hours(1));
    encoder.setDestAddress("127.0.0.1", first.port());
    const auto f = patternFrame(k320x240, 1);
    for (int i = 0; i < 4; ++i) encoder.encode(f.data());
    EXPECT_EQ(receiveDatagrams(first, 8).size(), 8u);

    encoder.setDestAddress("127.0.0.1", second.port());
    EXPECT_EQ(sendFirstTwo(encoder, second, f, f).size(), 8u);

    // A new format reopens too: header rebuilt, ids from 0.
    const zepVideoInfo grey{320, 240, 3, 0};
    encoder.setDestFormat(grey, ZEP_COMPRESSION_NONE);
    encoder.encode(f.data());
    const auto g = receiveDatagrams(second, 2);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].bytes[0], 0);
    EXPECT_EQ(g[0].bytes[1], 3);
    EXPECT_EQ(g[0].bytes.size() + g[1].bytes.size(), 320u * 240u + 2 * 19);
}

// A frame that is never acknowledged (a datagram lost on the way) must not
// hold the sender back for ever.
TEST(UdpEncoderTest, SendingResumesWhenAFrameIsNeverAcknowledged) {
    RawUdp raw(kBasePort + 14);
    vantel::StreamEncoderUDP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", raw.port());
    const auto f = patternFrame(k320x240, 1), later = patternFrame(k320x240, 2);
    ASSERT_EQ(sendFirstTwo(encoder, raw, f, f).size(), 8u);
    const auto next = encodeUntilSent(encoder, raw, later, 4);
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[0].bytes[0], 2);
    EXPECT_EQ(payloadOf(next), later);
}

// Widths above 65535 cannot be stated in the header; such frames are not
// sent (a receiver would reject the size anyway).
TEST(UdpEncoderTest, FrameTheHeaderCannotDescribeIsNotSent) {
    RawUdp raw(kBasePort + 15);
    const zepVideoInfo wide{65537, 1, 3, 0};
    const zepVideoInfo small{4, 4, 3, 0};
    vantel::StreamEncoderUDP encoder(wide);
    encoder.setDestAddress("127.0.0.1", raw.port());
    const std::vector<uint8_t> frame(65537 * 3, 7);
    encoder.encode(frame.data());
    // The next, describable format goes through: it is the first thing seen.
    encoder.setDestFormat(small, ZEP_COMPRESSION_NONE);
    encoder.encode(frame.data());
    const auto d = raw.receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes.size(), 16u + 19u);
    EXPECT_EQ(d->bytes[6], 4);
}

}  // namespace
