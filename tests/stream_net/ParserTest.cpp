// The receive-side parsers on their own: datagram assembly (arrival order,
// abandoning, format changes, outside input that must be ignored without
// allocating) and the TCP framing (split at any byte, hostile headers).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FakeFormatSink.h"
#include "FrameAssembler.h"
#include "NetTestSupport.h"
#include "StreamPacketHeader.h"
#include "TcpFrameReader.h"
#include "VideoInfo.h"

using namespace vantel;
using nettest::datagramBytes;
using nettest::FakeFormatSink;
using nettest::patternFrame;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};

// Datagrams of one frame cut as the sender cuts it.
std::vector<std::vector<uint8_t>> datagramsOf(uint8_t id, const zepVideoInfo& f,
                                              const std::vector<uint8_t>& frame) {
    std::vector<std::vector<uint8_t>> out;
    const uint32_t size = uint32_t(frame.size());
    for (uint32_t k = 0; k < datagramCount(size); ++k) {
        const DatagramSpan s = datagramSpan(size, k);
        out.push_back(datagramBytes(id, f, size, frame.data() + s.offset, s.length));
    }
    return out;
}

FrameAssembler::Outcome feed(FrameAssembler& a, FakeFormatSink& sink,
                             const std::vector<uint8_t>& d) {
    return a.addDatagram(d.data(), d.size(), sink);
}

std::vector<uint8_t> assembled(FrameAssembler& a) {
    return std::vector<uint8_t>(a.frame(), a.frame() + a.frameSize());
}

// A placement slip (offset, header or trailer counted as payload) changes
// the assembled bytes.
TEST(FrameAssemblerTest, FrameArrivesWholeFromItsDatagramsInOrder) {
    const auto frame = patternFrame(k320x240, 1);
    const auto dgrams = datagramsOf(7, k320x240, frame);
    ASSERT_EQ(dgrams.size(), 4u);
    FrameAssembler a;
    FakeFormatSink sink;
    for (size_t i = 0; i < dgrams.size(); ++i) {
        const auto out = feed(a, sink, dgrams[i]);
        EXPECT_TRUE(out.accepted);
        EXPECT_EQ(out.ackCount, 0);
        EXPECT_EQ(out.complete, i + 1 == dgrams.size());
    }
    ASSERT_TRUE(a.isComplete());
    EXPECT_EQ(a.currentId(), 7);
    EXPECT_EQ(assembled(a), frame);
    ASSERT_EQ(sink.adopted.size(), 1u);
    EXPECT_TRUE(sameFormat(sink.adopted[0], k320x240));
}

struct IgnoredCase {
    const char* what;
    std::vector<uint8_t> datagram;
};

// Outside input that must neither change the format nor allocate a frame.
TEST(FrameAssemblerTest, ImpossibleDatagramsAreIgnoredWithoutAllocating) {
    const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> wrongSize = datagramBytes(1, k320x240, 230401, payload, 8);
    std::vector<uint8_t> shortOne = datagramBytes(1, k320x240, 230400, payload, 8);
    shortOne.resize(18);
    const IgnoredCase cases[] = {
        {"18 bytes", shortOne},
        {"empty", {}},
        {"frameSize not width x height x 3", wrongSize},
        {"unknown depth", datagramBytes(1, {320, 240, 9, 0}, 230400, payload, 8)},
        {"zero width", datagramBytes(1, {0, 240, 1, 0}, 0, payload, 8)},
        {"above 256 MiB", datagramBytes(1, {8193, 8192, 2, 0}, 8193u * 8192u * 4u, payload, 8)},
    };
    for (const auto& c : cases) {
        FrameAssembler a;
        FakeFormatSink sink;
        const auto out = feed(a, sink, c.datagram);
        EXPECT_FALSE(out.accepted) << c.what;
        EXPECT_EQ(out.ackCount, 0) << c.what;
        EXPECT_TRUE(sink.adopted.empty()) << c.what;
        EXPECT_EQ(a.frameSize(), 0u) << c.what;
    }
}

// A frame whose datagrams are interrupted by another frame is acknowledged
// as abandoned, and the new one is assembled from its start.
TEST(FrameAssemblerTest, NewFrameAbandonsTheUnfinishedOneAndAcknowledgesIt) {
    const auto f5 = patternFrame(k320x240, 5);
    const auto f6 = patternFrame(k320x240, 6);
    const auto d5 = datagramsOf(5, k320x240, f5);
    const auto d6 = datagramsOf(6, k320x240, f6);
    FrameAssembler a;
    FakeFormatSink sink;
    feed(a, sink, d5[0]);
    feed(a, sink, d5[1]);
    auto out = feed(a, sink, d6[0]);
    ASSERT_EQ(out.ackCount, 1);
    EXPECT_EQ(out.acks[0], 5);
    for (size_t i = 1; i < d6.size(); ++i) out = feed(a, sink, d6[i]);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(a.currentId(), 6);
    EXPECT_EQ(assembled(a), f6);
}

// A change of format mid-frame adopts the new format and drops the part
// already assembled in the old one.
TEST(FrameAssemblerTest, NewFormatMidFrameIsAdoptedAndTheOldPartDropped) {
    const zepVideoInfo small{160, 120, 3, 0};
    const auto big = patternFrame(k320x240, 1);
    const auto grey = patternFrame(small, 2);
    FrameAssembler a;
    FakeFormatSink sink;
    feed(a, sink, datagramsOf(1, k320x240, big)[0]);
    const auto out = feed(a, sink, datagramsOf(2, small, grey)[0]);
    EXPECT_TRUE(out.complete);
    ASSERT_EQ(sink.adopted.size(), 2u);
    EXPECT_TRUE(sameFormat(sink.adopted[1], small));
    EXPECT_EQ(assembled(a), grey);
}

// A payload that runs past frameSize could only complete the frame with
// wrong bytes: the frame is given up (and acknowledged), its further
// datagrams are ignored, and the next frame assembles normally.
TEST(FrameAssemblerTest, OverrunningPayloadBreaksTheFrameInsteadOfCompletingIt) {
    const zepVideoInfo tiny{10, 10, 3, 0};  // 100 bytes
    const std::vector<uint8_t> sixty(60, 0xAB);
    FrameAssembler a;
    FakeFormatSink sink;
    EXPECT_FALSE(feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 60)).complete);
    auto out = feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 60));
    EXPECT_FALSE(out.complete);
    ASSERT_EQ(out.ackCount, 1);
    EXPECT_EQ(out.acks[0], 3);
    out = feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 40));
    EXPECT_FALSE(out.complete);
    EXPECT_FALSE(a.isComplete());

    const auto next = patternFrame(tiny, 4);
    out = feed(a, sink, datagramBytes(4, tiny, 100, next.data(), 100));
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(assembled(a), next);
}

// After the reader gives a frame back, the next frame reuses the buffer and
// its first datagram acknowledges the previous id once more.
TEST(FrameAssemblerTest, ReleasedFrameMakesRoomForTheNextInTheSameBuffer) {
    const auto f1 = patternFrame(k320x240, 1);
    const auto f2 = patternFrame(k320x240, 2);
    FrameAssembler a;
    FakeFormatSink sink;
    for (const auto& d : datagramsOf(1, k320x240, f1)) feed(a, sink, d);
    ASSERT_TRUE(a.isComplete());
    const uint8_t* buffer = a.frame();
    a.release();
    EXPECT_FALSE(a.isComplete());
    const auto d2 = datagramsOf(2, k320x240, f2);
    auto out = feed(a, sink, d2[0]);
    ASSERT_EQ(out.ackCount, 1);
    EXPECT_EQ(out.acks[0], 1);
    for (size_t i = 1; i < d2.size(); ++i) out = feed(a, sink, d2[i]);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(a.frame(), buffer);
    EXPECT_EQ(assembled(a), f2);
}

// A format the decoder cannot take (no converter) stores nothing: no frame
// buffer is sized for it and no frame ever completes.
TEST(FrameAssemblerTest, RefusedFormatStoresNothing) {
    const auto f1 = patternFrame(k320x240, 1);
    FrameAssembler a;
    FakeFormatSink sink;
    sink.refuseFormats = true;
    for (uint8_t id = 1; id < 3; ++id)
        for (const auto& d : datagramsOf(id, k320x240, f1)) EXPECT_FALSE(feed(a, sink, d).complete);
    EXPECT_FALSE(a.isComplete());
    EXPECT_EQ(a.frameSize(), 0u);
}

std::vector<uint8_t> tcpStreamOf(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames,
                                 const zepVideoInfo& f) {
    std::vector<uint8_t> stream;
    for (const auto& [id, bytes] : frames) {
        const auto one = nettest::tcpFrameBytes(id, f, bytes);
        stream.insert(stream.end(), one.begin(), one.end());
    }
    return stream;
}

// Feeds the stream in chunks of the given sizes (cycled), as reads of any
// length would deliver it; collects the completed frames.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> readStream(
    TcpFrameReader& r, FakeFormatSink& sink, const std::vector<uint8_t>& stream,
    const std::vector<size_t>& chunks, std::vector<uint8_t>* discarded = nullptr) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;
    size_t pos = 0, c = 0;
    while (pos < stream.size()) {
        const size_t n = std::min({chunks[c++ % chunks.size()], r.wanted(), stream.size() - pos});
        if (n == 0) break;
        std::copy_n(stream.begin() + long(pos), n, r.writePtr());
        pos += n;
        const auto event = r.advance(n, sink);
        if (event == TcpFrameReader::Event::Complete) {
            frames.emplace_back(r.frameId(), std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()));
            r.release();
        } else if (event == TcpFrameReader::Event::Discarded && discarded) {
            discarded->push_back(r.frameId());
        } else if (event == TcpFrameReader::Event::Broken) {
            break;
        }
    }
    return frames;
}

// Frames split at arbitrary points (1 byte, across the header, across the
// two frames) come out whole and in order.
TEST(TcpFrameReaderTest, FramesSplitAtAnyByteComeOutWhole) {
    const zepVideoInfo f{64, 48, 1, 0};
    const auto a = patternFrame(f, 1), b = patternFrame(f, 2);
    const auto stream = tcpStreamOf({{9, a}, {10, b}}, f);
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7, 13}, {19}, {5000}, {stream.size()}};
    for (const auto& chunks : chunkings) {
        TcpFrameReader r;
        FakeFormatSink sink;
        const auto frames = readStream(r, sink, stream, chunks);
        ASSERT_EQ(frames.size(), 2u) << chunks[0];
        EXPECT_EQ(frames[0].first, 9);
        EXPECT_EQ(frames[0].second, a);
        EXPECT_EQ(frames[1].first, 10);
        EXPECT_EQ(frames[1].second, b);
    }
}

// A header the stream cannot be trusted after breaks the reader before
// anything is allocated for it.
TEST(TcpFrameReaderTest, HostileHeaderBreaksTheReaderWithoutAllocating) {
    auto prefixOf = [](const zepVideoInfo& f, uint32_t size) {
        const auto p = makeTcpFramePrefix(makePacketHeader(1, f, 0, size));
        return std::vector<uint8_t>(p.begin(), p.end());
    };
    auto nonZeroTrailer = prefixOf({4, 4, 1, 0}, 48);
    nonZeroTrailer[17] = 1;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"frameSize 4 GiB - 1", prefixOf({4, 4, 1, 0}, 0xFFFFFFFFu)},
        {"unknown depth", prefixOf({4, 4, 200, 0}, 48)},
        {"above 256 MiB", prefixOf({65535, 65535, 3, 0}, 65535u * 65535u)},
        {"trailer not zero", nonZeroTrailer},
    };
    for (const auto& [what, bytes] : cases) {
        TcpFrameReader r;
        FakeFormatSink sink;
        std::copy(bytes.begin(), bytes.end(), r.writePtr());
        EXPECT_EQ(r.advance(bytes.size(), sink), TcpFrameReader::Event::Broken) << what;
        EXPECT_EQ(r.wanted(), 0u) << what;
        EXPECT_EQ(r.frameSize(), 0u) << what;
        EXPECT_TRUE(sink.adopted.empty()) << what;
    }
}

// A frame whose format cannot be stored is read past, reported for its
// acknowledgement, and the stream stays in step for the next one.
TEST(TcpFrameReaderTest, FrameOfARefusedFormatIsReadPastAndTheStreamStaysInStep) {
    const zepVideoInfo f{300, 300, 2, 0};  // 360000 bytes: several scratch rounds
    const auto a = patternFrame(f, 1), b = patternFrame(f, 2);
    const auto stream = tcpStreamOf({{1, a}, {2, b}}, f);
    TcpFrameReader r;
    FakeFormatSink sink;
    sink.refuseFormats = true;
    std::vector<uint8_t> discarded;
    const auto frames = readStream(r, sink, stream, {100000}, &discarded);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(discarded, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(r.frameSize(), 0u);
}

// A caller that reports more bytes than were asked for cannot overrun the
// frame buffer.
TEST(TcpFrameReaderTest, AdvancingPastWhatWasWantedBreaksTheReader) {
    TcpFrameReader r;
    FakeFormatSink sink;
    EXPECT_EQ(r.advance(r.wanted() + 1, sink), TcpFrameReader::Event::Broken);
    EXPECT_EQ(r.wanted(), 0u);
}

}  // namespace
