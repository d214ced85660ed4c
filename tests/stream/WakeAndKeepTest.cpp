// Receivers that sleep on the block until the sender wakes them, senders
// that wait for their frame to be taken, and frames kept apart from their
// decoder: kept bytes stay as they were while the sender goes on through the
// other slot, and outlive the decoder, the sender and a shrunk block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "MemoryHandles.h"
#include "ShmTestSupport.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 600;  // this file: 40600..40649
const zepVideoInfo kFormat{64, 48, 1, 0};

// A whole round of a wait that must end on a wake, never on its timeout: the
// timeout is a minute, the deadline to see it end far less.
constexpr unsigned long kLongWaitMs = 60000;
constexpr auto kWokenWithin = std::chrono::seconds(20);

// Sender and receiver on one block, the receiver attached and its next slot
// empty (one frame sent and taken).
struct Pair {
    Encoder e;
    Decoder d;
    explicit Pair(unsigned short port) : e(kFormat, port), d(kFormat, port, true) {
        removeBlock(port);
    }
    bool ready() {
        return eventually([&] { return sendsThrough(e, d); });
    }
};

TEST(WakeTest, ReceiverSleepingOnTheBlockWakesAtTheSendersHandOver) {
    Pair p(kPort + 1);
    ASSERT_TRUE(p.ready());
    EXPECT_FALSE(zepAwaitNewFrame(p.d.h, 0));
    auto woken =
        std::async(std::launch::async, [&] { return zepAwaitNewFrame(p.d.h, kLongWaitMs); });
    // Sent once the receiver sleeps (or about to: a frame sent before it
    // sleeps is seen at once, which passes as well).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t sent = p.e.send();
    ASSERT_EQ(woken.wait_for(kWokenWithin), std::future_status::ready)
        << "the receiver slept on through the hand-over";
    EXPECT_TRUE(woken.get());
    uint32_t got = 0;
    EXPECT_TRUE(p.d.take(&got));
    EXPECT_EQ(got, sent);
}

TEST(WakeTest, SenderWaitingForItsFrameGoesOnOnceTheReceiverTakesIt) {
    Pair p(kPort + 2);
    ASSERT_TRUE(p.ready());
    p.e.send();  // handed over, not taken
    auto taken = std::async(std::launch::async, [&] { zepAwaitTaken(p.e.h, kLongWaitMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(p.d.lockStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(taken.wait_for(kWokenWithin), std::future_status::ready)
        << "the sender waited on after its frame was taken";
    zepUnlockReadBuffer(p.d.h);
    // Nothing to wait for: no frame waiting, or no receiver at all.
    zepAwaitTaken(p.e.h, kLongWaitMs);
    Encoder alone(kFormat, kPort + 3);
    alone.send();
    auto noReceiver = std::async(std::launch::async, [&] { zepAwaitTaken(alone.h, kLongWaitMs); });
    EXPECT_EQ(noReceiver.wait_for(kWokenWithin), std::future_status::ready);
}

// The case's frame kept while the sender goes on; the decoder takes every
// frame meanwhile, and the kept bytes stay those of the frame kept.
TEST(KeepTest, KeptSlotIsLeftAloneWhileTheDecoderTakesEveryFrameAfterIt) {
    Pair p(kPort + 10);
    ASSERT_TRUE(p.ready());
    const uint32_t first = p.e.send();
    const uint8_t* frame = zepLockReadBuffer(p.d.h, 0);
    ASSERT_NE(frame, nullptr);
    zepHeldFrame* kept = zepKeepReadBuffer(p.d.h);
    ASSERT_NE(kept, nullptr);
    const std::vector<uint8_t> expected = stamped(kFormat, first);
    for (int i = 0; i < 20; ++i) {
        const uint32_t sent = p.e.send();
        uint32_t got = 0;
        ASSERT_TRUE(p.d.take(&got)) << "frame " << i << " after the kept one did not come";
        EXPECT_EQ(got, sent);
    }
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + expected.size()), expected);
    zepReleaseHeldFrame(kept);
    // Given back: both slots serve again.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sendsThrough(p.e, p.d));
    // Nothing to keep: nothing locked, or locked already kept.
    EXPECT_EQ(zepKeepReadBuffer(p.d.h), nullptr);
    zepReleaseHeldFrame(nullptr);
}

TEST(KeepTest, KeptFrameOutlivesDecoderSenderAndAShrunkBlock) {
    const unsigned short port = kPort + 11;
    auto p = std::make_unique<Pair>(port);
    ASSERT_TRUE(p->ready());
    const uint32_t sent = p->e.send();
    const uint8_t* frame = zepLockReadBuffer(p->d.h, 0);
    ASSERT_NE(frame, nullptr);
    zepHeldFrame* kept = zepKeepReadBuffer(p->d.h);
    ASSERT_NE(kept, nullptr);
    p.reset();  // the decoder and the sender are gone, the name removed
    EXPECT_FALSE(blockExists(port));
    const std::vector<uint8_t> expected = stamped(kFormat, sent);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + expected.size()), expected);
    zepReleaseHeldFrame(kept);

    // Shrunk to nothing by the sender while kept: reads zeros, no fault.
    Pair q(port);
    ASSERT_TRUE(q.ready());
    q.e.send();
    frame = zepLockReadBuffer(q.d.h, 0);
    ASSERT_NE(frame, nullptr);
    kept = zepKeepReadBuffer(q.d.h);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(::truncate(blockPath(port).c_str(), 0), 0);
    size_t nonZero = 0;
    for (size_t i = 0; i < bytesOf(kFormat); ++i) nonZero += frame[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    zepReleaseHeldFrame(kept);
}

}  // namespace
