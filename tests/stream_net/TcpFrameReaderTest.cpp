// The TCP framing reader on its own: frames split at any byte, hostile
// headers, refused formats, the second buffer, a held-back format change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FakeFormatSink.h"
#include "NetTestSupport.h"
#include "StreamPacketHeader.h"
#include "TcpFrameReader.h"
#include "VideoInfo.h"

using namespace vantel;
using nettest::FakeFormatSink;
using nettest::patternFrame;
using nettest::tcpPrefixBytes;

namespace {

std::vector<uint8_t> tcpStreamOf(
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames, const zepVideoInfo& f) {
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
        if (event == TcpFrameReader::Event::Waiting) {
            frames.emplace_back(r.frameId(),
                                std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()));
            r.release(sink);
        } else if (event == TcpFrameReader::Event::Discarded && discarded) {
            discarded->push_back(r.discardedId());
        } else if (event == TcpFrameReader::Event::Broken) {
            break;
        }
    }
    return frames;
}

// Feeds the stream from pos on in reads as long as the reader wants, until
// it wants nothing more or the stream ends.
void feedWhileWanted(TcpFrameReader& r, FakeFormatSink& sink, const std::vector<uint8_t>& stream,
                     size_t& pos) {
    while (pos < stream.size() && r.wanted() > 0) {
        const size_t n = std::min(r.wanted(), stream.size() - pos);
        std::copy_n(stream.begin() + long(pos), n, r.writePtr());
        pos += n;
        r.advance(n, sink);
    }
}

// Frames split at arbitrary points (1 byte, across the header, across the
// two frames) come out whole and in order.
TEST(TcpFrameReaderTest, FramesSplitAtAnyByteComeOutWhole) {
    const zepVideoInfo f{64, 48, 1, 0};
    const auto a = patternFrame(f, 1), b = patternFrame(f, 2);
    const auto stream = tcpStreamOf({{9, a}, {10, b}}, f);
    const std::vector<std::vector<size_t>> chunkings = {
        {1}, {7, 13}, {19}, {5000}, {stream.size()}};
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
    auto nonZeroTrailer = tcpPrefixBytes(1, {4, 4, 1, 0}, 48);
    nonZeroTrailer[17] = 1;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"frameSize 4 GiB - 1", tcpPrefixBytes(1, {4, 4, 1, 0}, 0xFFFFFFFFu)},
        {"unknown depth", tcpPrefixBytes(1, {4, 4, 200, 0}, 48)},
        {"above 256 MiB", tcpPrefixBytes(1, {65535, 65535, 3, 0}, 65535u * 65535u)},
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

// While the reader has a frame the next one is read into the other buffer;
// with both full nothing more is wanted, and giving the first back puts the
// second in its place without moving either.
TEST(TcpFrameReaderTest, SecondFrameIsReadWhileTheFirstWaits) {
    const zepVideoInfo f{64, 48, 1, 0};
    const auto a = patternFrame(f, 1), b = patternFrame(f, 2), c = patternFrame(f, 3);
    const auto stream = tcpStreamOf({{1, a}, {2, b}, {3, c}}, f);
    TcpFrameReader r;
    FakeFormatSink sink;
    size_t pos = 0;
    feedWhileWanted(r, sink, stream, pos);
    ASSERT_TRUE(r.hasFrame());
    EXPECT_EQ(r.frameId(), 1);
    EXPECT_EQ(std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()), a);
    const uint8_t* first = r.frame();
    EXPECT_EQ(r.wanted(), 0u);  // frame 2 is complete too and waits its turn
    EXPECT_LT(pos, stream.size());

    r.release(sink);
    ASSERT_TRUE(r.hasFrame());
    EXPECT_EQ(r.frameId(), 2);
    EXPECT_EQ(std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()), b);
    EXPECT_GT(r.wanted(), 0u);
    feedWhileWanted(r, sink, stream, pos);
    r.release(sink);
    ASSERT_TRUE(r.hasFrame());
    EXPECT_EQ(r.frameId(), 3);
    EXPECT_EQ(r.frame(), first);  // the buffer given back was filled again
    EXPECT_EQ(std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()), c);
}

// The adopted format must stay the waiting frame's: a header of a new format
// is held back until the reader gives the waiting frame back.
TEST(TcpFrameReaderTest, NewFormatWaitsUntilTheWaitingFrameIsGivenBack) {
    const zepVideoInfo f1{32, 24, 1, 0}, f2{16, 8, 3, 0};
    const auto a = patternFrame(f1, 1), b = patternFrame(f2, 2);
    auto stream = nettest::tcpFrameBytes(1, f1, a);
    const auto second = nettest::tcpFrameBytes(2, f2, b);
    stream.insert(stream.end(), second.begin(), second.end());
    TcpFrameReader r;
    FakeFormatSink sink;
    size_t pos = 0;
    feedWhileWanted(r, sink, stream, pos);
    ASSERT_TRUE(r.hasFrame());
    EXPECT_EQ(r.wanted(), 0u);
    EXPECT_EQ(sink.adopted.size(), 1u);
    r.release(sink);
    ASSERT_EQ(sink.adopted.size(), 2u);
    EXPECT_TRUE(sameFormat(sink.adopted[1], f2));
    feedWhileWanted(r, sink, stream, pos);
    ASSERT_TRUE(r.hasFrame());
    EXPECT_EQ(r.frameId(), 2);
    EXPECT_EQ(std::vector<uint8_t>(r.frame(), r.frame() + r.frameSize()), b);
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
