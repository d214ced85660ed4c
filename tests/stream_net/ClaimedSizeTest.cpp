// A header only claims a frame size. Whoever can reach a receiver's port can
// claim the largest frame there is in one datagram, or in the first bytes of
// a TCP stream: the memory a receiver takes must follow the bytes that
// really came, and deleting it must not wait on memory work for the claim.
// Checked by sizes (the parsers' memory, the process's peak resident
// memory), never by time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DecoderChecks.h"
#include "FakeFormatSink.h"
#include "FrameAssembler.h"
#include "NetTestSupport.h"
#include "ProcessMemory.h"
#include "StreamDecoderTCP.h"
#include "StreamDecoderUDP.h"
#include "StreamPacketHeader.h"
#include "TcpFrameReader.h"
#include "VideoInfo.h"

using namespace vantel;
using nettest::datagramBytes;
using nettest::FakeFormatSink;
using nettest::Fd;
using nettest::kBasePort;
using nettest::openOn;
using nettest::patternFrame;
using nettest::RawUdp;
using nettest::sendAll;
using nettest::tcpConnect;
using nettest::tcpPrefixBytes;
using nettest::waitUntil;

namespace {

// The largest frame a receiver accepts: 8192 x 8192 at 32 bits, 256 MB.
constexpr zepVideoInfo kHuge{8192, 8192, 2, 0};
const uint32_t kHugeBytes = frameByteSize(kHuge);
static_assert(frameByteSize(kHuge) == kMaxNetworkFrameBytes);

// Far below the claim, well above what the bytes sent really need.
constexpr uint64_t kMemoryBound = 24u * 1024 * 1024;

// One payload byte, or one full datagram's worth, claiming the huge frame:
// the assembler holds memory for what came, not for the claim.
TEST(ClaimedSizeTest, AssemblerMemoryFollowsThePayloadsThatCame) {
    for (size_t payload : {size_t(1), kMaxDatagramPayload}) {
        FrameAssembler a;
        FakeFormatSink sink;
        const std::vector<uint8_t> bytes(payload, 0x5A);
        const auto d = datagramBytes(1, kHuge, kHugeBytes, bytes.data(), bytes.size());
        EXPECT_TRUE(a.addDatagram(d.data(), d.size(), sink).accepted);
        EXPECT_GE(a.fillingMemory(), payload);
        EXPECT_LE(a.fillingMemory(), 2 * (payload + FrameBuffer::kMinStep)) << payload;
        // Room to receive the next datagram in place, no more than that.
        size_t room = 0;
        EXPECT_NE(a.payloadSlot(room), nullptr);
        EXPECT_GE(room, kMaxDatagramPayload);
        EXPECT_LE(a.fillingMemory(), 4 * (payload + FrameBuffer::kMinStep)) << payload;
    }
}

// Growing as it comes still assembles the frame byte for byte, in place and
// not, and a frame far smaller than the memory left by a larger one gives
// that memory back.
TEST(ClaimedSizeTest, GrowingFrameAssemblesExactlyAndShrinksForSmallFrames) {
    const zepVideoInfo big{800, 600, 2, 0}, small{32, 24, 1, 0};
    FrameAssembler a;
    FakeFormatSink sink;
    const auto f1 = patternFrame(big, 1);
    const auto ds = nettest::frameDatagrams(1, big, f1);
    bool inPlace = false;
    for (const auto& d : ds) {
        size_t room = 0;
        uint8_t* slot = a.payloadSlot(room);
        FrameAssembler::Outcome out;
        if (inPlace && slot != nullptr && room >= d.size() - kPacketOverhead) {
            std::memcpy(slot, d.data() + kPacketHeaderSize, d.size() - kPacketOverhead);
            ASSERT_TRUE(a.addPlaced(d.data(), d.size(), sink, out));
        } else {
            out = a.addDatagram(d.data(), d.size(), sink);
        }
        inPlace = !inPlace;
    }
    ASSERT_TRUE(a.hasFrame());
    ASSERT_EQ(a.frameSize(), f1.size());
    EXPECT_EQ(std::memcmp(a.frame(), f1.data(), f1.size()), 0);
    a.release(sink);
    // The buffer given back (grown to the big frame) takes a small one.
    const auto f2 = patternFrame(small, 2);
    for (const auto& d : nettest::frameDatagrams(2, small, f2))
        a.addDatagram(d.data(), d.size(), sink);
    ASSERT_TRUE(a.hasFrame());
    EXPECT_EQ(std::memcmp(a.frame(), f2.data(), f2.size()), 0);
    // A third frame begins in the big buffer: it is given back first.
    const auto f3 = patternFrame(small, 3);
    const auto d3 = nettest::frameDatagrams(3, small, f3);
    a.release(sink);
    a.addDatagram(d3[0].data(), d3[0].size(), sink);
    EXPECT_LE(a.fillingMemory(), FrameBuffer::kMinStep);
}

// The TCP reader: a header claiming the huge frame and a few bytes of body
// hold memory for those bytes only.
TEST(ClaimedSizeTest, TcpReaderMemoryFollowsTheBytesThatCame) {
    TcpFrameReader r;
    FakeFormatSink sink;
    const auto prefix = tcpPrefixBytes(1, kHuge, kHugeBytes);
    size_t fed = 0;
    while (fed < prefix.size()) {
        const size_t n = std::min(r.wanted(), prefix.size() - fed);
        std::memcpy(r.writePtr(), prefix.data() + fed, n);
        ASSERT_EQ(r.advance(n, sink), TcpFrameReader::Event::More);
        fed += n;
    }
    EXPECT_LE(r.fillingMemory(), FrameBuffer::kMinStep);
    size_t body = 0;
    while (body < 300000) {
        const size_t n = r.wanted();
        ASSERT_GT(n, 0u);
        std::memset(r.writePtr(), 0x33, n);
        ASSERT_EQ(r.advance(n, sink), TcpFrameReader::Event::More);
        body += n;
    }
    EXPECT_GE(r.fillingMemory(), body);
    EXPECT_LE(r.fillingMemory(), 2 * body + FrameBuffer::kMinStep);
}

// Real decoders, adaptive or converting to a small format, given one hostile
// datagram or a hostile TCP header with a little body: the process's peak
// resident memory stays far below the claim, before and through deletion
// (which waits for the worker's handler to finish).
TEST(ClaimedSizeTest, HostileClaimCostsTheDecodersNoMemory) {
    const zepVideoInfo wanted{320, 240, 1, 0};
    const uint16_t basePort = kBasePort + 90;
    struct Case {
        const char* name;
        bool tcp;
        bool adaptive;
    };
    const Case cases[] = {
        {"udp converting", false, false},
        {"udp adaptive", false, true},
        {"tcp converting", true, false},
        {"tcp adaptive", true, true},
    };
    uint16_t port = basePort;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StreamDecoder> decoder;
        NetworkDecoder* network = nullptr;
        if (c.tcp) {
            auto tcp = std::make_unique<StreamDecoderTCP>(wanted);
            network = tcp.get();
            decoder = std::move(tcp);
        } else {
            auto udp = std::make_unique<StreamDecoderUDP>(wanted);
            network = udp.get();
            decoder = std::move(udp);
        }
        decoder->setAdaptiveBuffer(c.adaptive);
        openOn(*network, port);
        if (!testsupport::resetPeakResident()) GTEST_SKIP() << "no resettable peak memory";
        const uint64_t before = testsupport::residentBytes();

        RawUdp raw;
        Fd peer;
        if (c.tcp) {
            peer = tcpConnect(port);
            ASSERT_GE(peer.get(), 0);
            auto bytes = tcpPrefixBytes(7, kHuge, kHugeBytes);
            bytes.resize(bytes.size() + 4096, 0x11);
            ASSERT_TRUE(sendAll(peer.get(), bytes));
        } else {
            const uint8_t one = 0x11;  // a 20-byte datagram
            raw.sendTo(port, datagramBytes(7, kHuge, kHugeBytes, &one, 1));
        }
        // The claim was taken: its format is adopted.
        EXPECT_TRUE(waitUntil([&] { return decoder->getRecvWidth() == 8192u; }));
        EXPECT_FALSE(decoder->hasNewFrame());
        decoder.reset();
        const uint64_t peak = testsupport::peakResidentBytes();
        EXPECT_LT(peak, before + kMemoryBound)
            << "peak grew by " << (peak - before) / 1024 / 1024 << " MB";
        ++port;
    }
}

}  // namespace
