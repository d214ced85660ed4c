// Wire format of the network transports: exact header bytes, how frames are
// cut into datagrams, and what a receiver accepts.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "StreamPacketHeader.h"

using namespace vantel;

namespace {

// A byte order or offset slip shows in these 16 bytes.
TEST(PacketHeaderTest, Frame5Of320x240At24BitHasTheExpectedBytes) {
    // 230400 is 320 * 240 * 3, the exact size of a 24-bit picture, so the header also passes the
    // validity check at the end.
    const auto h = makePacketHeader(5, {320, 240, 1, 0}, ZEP_COMPRESSION_NONE, 230400);
    uint8_t bytes[16];
    writePacketHeader(h, bytes);
    // Multi-byte fields go out low byte first: width 320 = 0x0140 is 40 01 at offset 6, height 240
    // is F0 00 at offset 8, and the size 0x00038400 is 00 84 03 00 at offset 12.
    const std::vector<uint8_t> expected = {0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0x01,
                                           0xF0, 0x00, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), expected);

    const auto back = readPacketHeader(bytes);
    EXPECT_EQ(back.frameId, 5);
    EXPECT_EQ(back.frameSize, 230400u);
    const zepVideoInfo f = formatOfHeader(back);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.depth, 1);
    EXPECT_EQ(f.orientation, 0);
    EXPECT_TRUE(isValidPacketHeader(back));
}

TEST(PacketHeaderTest, WideFieldsKeepTheirLowBits) {
    // Values too wide for their field wrap instead of being clamped: 70000 becomes 4464, 65537
    // becomes 1 and 0x1FF becomes 0xFF.
    const auto h = makePacketHeader(255, {70000, 65537, 2, 9}, 0x1FF, 12);
    EXPECT_EQ(h.width, 70000 - 65536);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.compression, 0xFF);
    EXPECT_EQ(h.reserved, 0);
    EXPECT_EQ(h.reserved2, 0);
    EXPECT_EQ(h.padding, 0);
}

// One frame size with the payload length expected of each datagram, in sending order; the list's
// length is the expected datagram count.
struct SplitCase {
    uint32_t frameSize;
    std::vector<uint32_t> payloads;
};

// Frame sizes around the 63981-byte payload limit.
TEST(PacketHeaderTest, FramesAreCutIntoDatagramsOf63981PayloadBytes) {
    // Three full payloads carry 191943 of the 230400 bytes, which leaves 38457 for the fourth. An
    // empty frame needs no datagram at all.
    const SplitCase cases[] = {
        {230400, {63981, 63981, 63981, 38457}},
        {63981, {63981}},
        {63982, {63981, 1}},
        {1, {1}},
        {0, {}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(datagramCount(c.frameSize), c.payloads.size()) << c.frameSize;
        // Running sum of the lengths so far: each span must start where the one before ended, with
        // no gap or overlap.
        uint32_t offset = 0;
        for (uint32_t k = 0; k < c.payloads.size(); ++k) {
            const auto span = datagramSpan(c.frameSize, k);
            EXPECT_EQ(span.offset, offset);
            EXPECT_EQ(span.length, c.payloads[k]);
            offset += span.length;
        }
        // An index just past the last datagram gives an empty span, also at index 0 of an empty
        // frame.
        EXPECT_EQ(datagramSpan(c.frameSize, uint32_t(c.payloads.size())).length, 0u);
    }
}

TEST(PacketHeaderTest, DatagramIsHeaderPayloadAndThreeZeros) {
    const auto h = makePacketHeader(1, {2, 2, 3, 0}, 0, 4);
    const uint8_t payload[4] = {9, 8, 7, 6};
    // The 0xEE fill tells written zeros from untouched bytes, and shows at out[23] that nothing is
    // written past the 23 bytes (16 + 4 + 3).
    std::vector<uint8_t> out(kMaxDatagramSize, 0xEE);
    ASSERT_EQ(writeDatagram(h, payload, 4, out.data()), 23u);
    EXPECT_EQ(out[16], 9);
    EXPECT_EQ(out[19], 6);
    EXPECT_EQ(out[20], 0);
    EXPECT_EQ(out[22], 0);
    EXPECT_EQ(out[23], 0xEE);

    ParsedDatagram d;
    ASSERT_TRUE(parseDatagram(out.data(), 23, d));
    EXPECT_EQ(d.payloadLength, 4u);
    // The payload is not copied: it points into the received buffer, so it is usable only while
    // that buffer lives unchanged.
    EXPECT_EQ(d.payload, out.data() + 16);
    EXPECT_EQ(d.header.frameId, 1);
    // The payload length comes from the bytes received, not from the header's frame size of 4: 19
    // - 16 - 3 = 0.
    EXPECT_TRUE(parseDatagram(out.data(), 19, d));
    EXPECT_EQ(d.payloadLength, 0u);
    // Too short to hold a header and trailer: ignored.
    EXPECT_FALSE(parseDatagram(out.data(), 18, d));
    EXPECT_FALSE(parseDatagram(nullptr, 100, d));

    std::vector<uint8_t> full(kMaxDatagramSize);
    std::vector<uint8_t> big(kMaxDatagramPayload, 1);
    // The largest datagram is 16 + 63981 + 3 = 64000 bytes.
    EXPECT_EQ(writeDatagram(h, big.data(), big.size(), full.data()), 64000u);
}

TEST(PacketHeaderTest, TcpPrefixIsHeaderAndThreeZeros) {
    const auto h = makePacketHeader(7, {320, 240, 1, 0}, 0, 230400);
    const auto prefix = makeTcpFramePrefix(h);
    uint8_t header[16];
    writePacketHeader(h, header);
    EXPECT_EQ(std::vector<uint8_t>(prefix.begin(), prefix.begin() + 16),
              std::vector<uint8_t>(header, header + 16));
    // The OR is 0 only when all three bytes are.
    EXPECT_EQ(prefix[16] | prefix[17] | prefix[18], 0);
}

// A receiver must be able to reject headers that would make it allocate or
// read more (or less) than the format describes.
TEST(PacketHeaderTest, HeaderValidityNeedsAConsistentFrameSize) {
    // The size must equal width * height * bytes per pixel, which is 2, 3, 4 and 1 for depths 0 to
    // 3. Zero width fails even though its size of 0 would match.
    struct {
        zepVideoInfo f;
        uint32_t size;
        bool valid;
    } const cases[] = {
        {{320, 240, 1, 0}, 230400, true},
        {{320, 240, 1, 0}, 230399, false},
        {{320, 240, 1, 0}, 0xFFFFFFFF, false},
        {{320, 240, 7, 0}, 230400, false},
        {{0, 240, 1, 0}, 0, false},
        {{8, 8, 3, 0}, 64, true},
        {{8, 8, 0, 0}, 128, true},
        {{8, 8, 2, 0}, 256, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidPacketHeader(makePacketHeader(0, c.f, 0, c.size)), c.valid)
            << c.f.width << "x" << c.f.height << " d" << c.f.depth << " " << c.size;
}

}  // namespace
