// Datagram assembly on its own: arrival order, abandoning, format changes,
// outside input that must be ignored without allocating, the second buffer,
// and receiving payloads in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FakeFormatSink.h"
#include "FrameAssembler.h"
#include "NetTestSupport.h"
#include "StreamPacketHeader.h"
#include "VideoInfo.h"

using namespace vantel;
using nettest::datagramBytes;
using nettest::FakeFormatSink;
using nettest::frameDatagrams;
using nettest::patternFrame;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};
using Datagrams = std::vector<std::vector<uint8_t>>;

FrameAssembler::Outcome feed(FrameAssembler& a, FakeFormatSink& sink,
                             const std::vector<uint8_t>& d) {
    return a.addDatagram(d.data(), d.size(), sink);
}

FrameAssembler::Outcome feedAll(FrameAssembler& a, FakeFormatSink& sink, const Datagrams& ds) {
    FrameAssembler::Outcome last;
    for (const auto& d : ds) last = feed(a, sink, d);
    return last;
}

std::vector<uint8_t> waiting(FrameAssembler& a) {
    return std::vector<uint8_t>(a.frame(), a.frame() + a.frameSize());
}

// A placement slip (offset, header or trailer counted as payload) changes
// the assembled bytes.
TEST(FrameAssemblerTest, FrameArrivesWholeFromItsDatagramsInOrder) {
    const auto frame = patternFrame(k320x240, 1);
    const auto dgrams = frameDatagrams(7, k320x240, frame);
    ASSERT_EQ(dgrams.size(), 4u);
    FrameAssembler a;
    FakeFormatSink sink;
    for (size_t i = 0; i < dgrams.size(); ++i) {
        const auto out = feed(a, sink, dgrams[i]);
        EXPECT_TRUE(out.accepted);
        EXPECT_EQ(out.ackCount, 0);
        EXPECT_EQ(out.frameWaiting, i + 1 == dgrams.size());
    }
    ASSERT_TRUE(a.hasFrame());
    EXPECT_EQ(a.frameId(), 7);
    EXPECT_EQ(waiting(a), frame);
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
    std::vector<uint8_t> shortOne = datagramBytes(1, k320x240, 230400, payload, 8);
    shortOne.resize(18);
    const IgnoredCase cases[] = {
        {"18 bytes", shortOne},
        {"empty", {}},
        {"frameSize not width x height x 3", datagramBytes(1, k320x240, 230401, payload, 8)},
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
        size_t room = 1;
        EXPECT_EQ(a.payloadSlot(room), nullptr) << c.what;
        EXPECT_EQ(room, 0u) << c.what;
    }
}

// A frame whose datagrams are interrupted by another frame is acknowledged
// as abandoned, and the new one is assembled from its start.
TEST(FrameAssemblerTest, NewFrameAbandonsTheUnfinishedOneAndAcknowledgesIt) {
    const auto f5 = patternFrame(k320x240, 5), f6 = patternFrame(k320x240, 6);
    const auto d5 = frameDatagrams(5, k320x240, f5);
    FrameAssembler a;
    FakeFormatSink sink;
    feed(a, sink, d5[0]);
    feed(a, sink, d5[1]);
    const auto d6 = frameDatagrams(6, k320x240, f6);
    auto out = feed(a, sink, d6[0]);
    ASSERT_EQ(out.ackCount, 1);
    EXPECT_EQ(out.acks[0], 5);
    out = feedAll(a, sink, Datagrams(d6.begin() + 1, d6.end()));
    EXPECT_TRUE(out.frameWaiting);
    EXPECT_EQ(a.frameId(), 6);
    EXPECT_EQ(waiting(a), f6);
}

// A change of format mid-frame adopts the new format and drops the part
// already assembled in the old one.
TEST(FrameAssemblerTest, NewFormatMidFrameIsAdoptedAndTheOldPartDropped) {
    const zepVideoInfo small{160, 120, 3, 0};
    const auto grey = patternFrame(small, 2);
    FrameAssembler a;
    FakeFormatSink sink;
    feed(a, sink, frameDatagrams(1, k320x240, patternFrame(k320x240, 1))[0]);
    const auto out = feed(a, sink, frameDatagrams(2, small, grey)[0]);
    EXPECT_TRUE(out.frameWaiting);
    ASSERT_EQ(sink.adopted.size(), 2u);
    EXPECT_TRUE(sameFormat(sink.adopted[1], small));
    EXPECT_EQ(waiting(a), grey);
}

// A payload that runs past frameSize could only complete the frame with
// wrong bytes: the frame is given up (and acknowledged), its further
// datagrams are ignored, and the next frame assembles normally.
TEST(FrameAssemblerTest, OverrunningPayloadBreaksTheFrameInsteadOfCompletingIt) {
    const zepVideoInfo tiny{10, 10, 3, 0};  // 100 bytes
    const std::vector<uint8_t> sixty(60, 0xAB);
    FrameAssembler a;
    FakeFormatSink sink;
    EXPECT_FALSE(feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 60)).frameWaiting);
    auto out = feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 60));
    EXPECT_FALSE(out.frameWaiting);
    ASSERT_EQ(out.ackCount, 1);
    EXPECT_EQ(out.acks[0], 3);
    EXPECT_FALSE(feed(a, sink, datagramBytes(3, tiny, 100, sixty.data(), 40)).frameWaiting);
    EXPECT_FALSE(a.hasFrame());

    const auto next = patternFrame(tiny, 4);
    EXPECT_TRUE(feed(a, sink, datagramBytes(4, tiny, 100, next.data(), 100)).frameWaiting);
    EXPECT_EQ(waiting(a), next);
}

// A frame of the earlier format after a frame of a new one overran must make
// the earlier format adopted again: its datagrams are not taken as more of
// the frame in the format adopted last (which they would complete with the
// wrong size).
TEST(FrameAssemblerTest, EarlierFormatAfterAnOverrunIsAdoptedAgain) {
    const zepVideoInfo tiny{10, 10, 3, 0};  // 100 bytes
    const auto b = patternFrame(tiny, 1);
    const auto bDatagram = datagramBytes(1, tiny, 100, b.data(), 100);
    FrameAssembler a;
    FakeFormatSink sink;
    EXPECT_TRUE(feed(a, sink, bDatagram).frameWaiting);
    a.release(sink);
    const zepVideoInfo other{5, 5, 1, 0};  // 75 bytes
    const std::vector<uint8_t> tooLong(80, 0xAB);
    const auto overrun = feed(a, sink, datagramBytes(2, other, 75, tooLong.data(), 80));
    ASSERT_EQ(overrun.ackCount, 1);
    EXPECT_EQ(overrun.acks[0], 2);
    ASSERT_EQ(sink.adopted.size(), 2u);

    const auto out = feed(a, sink, bDatagram);
    EXPECT_TRUE(out.frameWaiting);
    ASSERT_EQ(sink.adopted.size(), 3u);
    EXPECT_TRUE(sameFormat(sink.adopted[2], tiny));
    EXPECT_EQ(waiting(a), b);
}

// While the reader has a frame the next one is assembled in the other
// buffer; with both full nothing more is taken; giving the first back puts
// the second in its place, and buffers are reused, not reallocated.
TEST(FrameAssemblerTest, SecondFrameIsAssembledWhileTheFirstWaits) {
    const auto f1 = patternFrame(k320x240, 1), f2 = patternFrame(k320x240, 2),
               f3 = patternFrame(k320x240, 3);
    FrameAssembler a;
    FakeFormatSink sink;
    feedAll(a, sink, frameDatagrams(1, k320x240, f1));
    const uint8_t* first = a.frame();
    const auto out2 = feedAll(a, sink, frameDatagrams(2, k320x240, f2));
    EXPECT_FALSE(out2.frameWaiting);
    EXPECT_FALSE(a.wantsMore());
    EXPECT_EQ(waiting(a), f1);

    auto out = a.release(sink);
    EXPECT_TRUE(out.frameWaiting);
    EXPECT_EQ(out.ackCount, 0);
    EXPECT_EQ(a.frameId(), 2);
    EXPECT_EQ(waiting(a), f2);
    EXPECT_TRUE(a.wantsMore());

    feedAll(a, sink, frameDatagrams(3, k320x240, f3));
    out = a.release(sink);
    EXPECT_TRUE(out.frameWaiting);
    EXPECT_EQ(a.frameId(), 3);
    EXPECT_EQ(a.frame(), first);
    EXPECT_EQ(waiting(a), f3);
    EXPECT_FALSE(a.release(sink).frameWaiting);
    EXPECT_FALSE(a.hasFrame());
}

// The adopted format must stay the waiting frame's: a datagram of a new
// format is held back until the reader gives the waiting frame back.
TEST(FrameAssemblerTest, NewFormatWaitsUntilTheWaitingFrameIsGivenBack) {
    const zepVideoInfo grey{100, 10, 3, 0};
    const auto g = patternFrame(grey, 9);
    FrameAssembler a;
    FakeFormatSink sink;
    feedAll(a, sink, frameDatagrams(1, k320x240, patternFrame(k320x240, 1)));
    const auto held = feed(a, sink, frameDatagrams(2, grey, g)[0]);
    EXPECT_TRUE(held.accepted);
    EXPECT_FALSE(a.wantsMore());
    EXPECT_EQ(sink.adopted.size(), 1u);
    EXPECT_EQ(a.frameSize(), 230400u);

    const auto out = a.release(sink);
    ASSERT_EQ(sink.adopted.size(), 2u);
    EXPECT_TRUE(sameFormat(sink.adopted[1], grey));
    EXPECT_TRUE(out.frameWaiting);
    EXPECT_EQ(waiting(a), g);
}

// A format the decoder cannot take (no converter) stores nothing: no frame
// buffer is sized for it and no frame ever completes.
TEST(FrameAssemblerTest, RefusedFormatStoresNothing) {
    const auto f1 = patternFrame(k320x240, 1);
    FrameAssembler a;
    FakeFormatSink sink;
    sink.refuseFormats = true;
    for (uint8_t id = 1; id < 3; ++id)
        EXPECT_FALSE(feedAll(a, sink, frameDatagrams(id, k320x240, f1)).frameWaiting);
    EXPECT_FALSE(a.hasFrame());
    size_t room = 1;
    EXPECT_EQ(a.payloadSlot(room), nullptr);
}

// Receiving in place: payloads the socket wrote straight into the frame
// (trailer bytes after them included) count as they are; a datagram that
// does not continue the frame is refused and changes nothing.
TEST(FrameAssemblerTest, PayloadsReceivedInPlaceAssembleTheSameFrame) {
    const auto f1 = patternFrame(k320x240, 1);
    const auto ds = frameDatagrams(4, k320x240, f1);
    FrameAssembler a;
    FakeFormatSink sink;
    feed(a, sink, ds[0]);
    FrameAssembler::Outcome out;
    for (size_t k = 1; k < ds.size(); ++k) {
        // A datagram of another frame, as the socket would place it.
        size_t room = 0;
        uint8_t* slot = a.payloadSlot(room);
        ASSERT_NE(slot, nullptr);
        const auto other = frameDatagrams(5, k320x240, f1)[k];
        std::memcpy(slot, other.data() + 16, std::min(room, other.size() - 16));
        EXPECT_FALSE(a.addPlaced(other.data(), other.size(), sink, out)) << k;

        slot = a.payloadSlot(room);
        std::memcpy(slot, ds[k].data() + 16, std::min(room, ds[k].size() - 16));
        ASSERT_TRUE(a.addPlaced(ds[k].data(), ds[k].size(), sink, out)) << k;
        EXPECT_EQ(out.ackCount, 0);
    }
    EXPECT_TRUE(out.frameWaiting);
    EXPECT_EQ(a.frameId(), 4);
    EXPECT_EQ(waiting(a), f1);
}

}  // namespace
