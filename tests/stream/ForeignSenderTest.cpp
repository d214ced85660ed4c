// A sender written from the block's documented bytes alone, not with this
// library: it takes the lock word at offset 0 by compare-and-swap 0 -> 1,
// copies its frame into a slot and hands it over under the word, and lets
// go by storing 0. Our receiver must honour the word: while it is held the
// receiver does not take the slot being written, so it never hands out a
// torn frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "DocumentedSender.h"
#include "MemoryHandles.h"
#include "ShmTestSupport.h"
#include "UniqueFd.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;
using testpeer::DocumentedSender;

namespace {

constexpr unsigned short kPort = kBasePort + 550;  // this file: 40550..40599

TEST(ForeignSenderTest, ReceiverHonoursTheLockWordAndGetsNoTornFrame) {
    const unsigned short port = kPort + 1;
    DocumentedSender sender(port);
    ASSERT_TRUE(sender.ok());
    sender.start();
    const zepVideoInfo format{DocumentedSender::kWidth, DocumentedSender::kHeight, 1, 0};
    Decoder d(format, port);
    const uint32_t words = DocumentedSender::kFrameSize / 4;
    uint32_t frames = 0, torn = 0, polls = 0;
    // A bounded number of frames, and of polls as a safety net. (The
    // documented hand-over may give an older frame after a newer one, so
    // only tearing is checked.)
    while (frames < 3000 && ++polls < 50'000'000) {
        if (!zepHasNewFrame(d.h)) {
            sched_yield();
            continue;
        }
        const uint32_t sentBefore = sender.sent();
        const uint8_t* p = zepLockReadBuffer(d.h, 0);
        if (p == nullptr) continue;
        uint32_t first;
        std::memcpy(&first, p, 4);
        for (uint32_t i = 1; i < words; ++i) {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            if (v != first) {
                if (++torn <= 3)
                    ADD_FAILURE() << "frame " << first << " torn at word " << i << ": " << v;
                break;
            }
        }
        // Held until the sender has written the other slot: when it is
        // given back, the read index moves onto the slot the sender fills
        // next, where a receiver that ignores the word tears frames.
        for (int spin = 0; sender.sent() < sentBefore + 2 && spin < 100000; ++spin) sched_yield();
        zepUnlockReadBuffer(d.h);
        ++frames;
    }
    sender.stop();
    EXPECT_EQ(frames, 3000u);
    EXPECT_EQ(torn, 0u) << "of " << frames;
}

// The documented sender never wakes anyone: a receiver sleeping on the block
// sees each frame at the end of a sleep instead, and misses none.
TEST(ForeignSenderTest, ReceiverSleepingOnTheBlockGetsEveryFrameOfASenderThatNeverWakes) {
    const unsigned short port = kPort + 2;
    DocumentedSender sender(port);
    ASSERT_TRUE(sender.ok());
    const zepVideoInfo format{DocumentedSender::kWidth, DocumentedSender::kHeight, 1, 0};
    Decoder d(format, port);
    std::atomic<uint32_t> taken{0};
    // Each frame sent while the receiver sleeps (after it took the last one).
    std::thread sending([&] {
        for (uint32_t k = 1; k <= 20; ++k) {
            for (int spin = 0; taken.load() < k - 1 && spin < 10'000'000; ++spin) sched_yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            sender.sendOne(k);
        }
    });
    auto received = std::async(std::launch::async, [&] {
        std::vector<uint32_t> got;
        for (uint32_t k = 1; k <= 20; ++k) {
            for (int sleeps = 0; sleeps < 5000 && !zepAwaitNewFrame(d.h, 1); ++sleeps) {
            }
            const uint8_t* p = zepLockReadBuffer(d.h, 0);
            got.push_back(p != nullptr ? stampOf(p) : 0);
            zepUnlockReadBuffer(d.h);
            taken.store(k);
        }
        return got;
    });
    const bool done = received.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    sending.join();
    ASSERT_TRUE(done) << "the receiver slept on past its timeout";
    std::vector<uint32_t> expected;
    for (uint32_t k = 1; k <= 20; ++k) expected.push_back(k);
    EXPECT_EQ(received.get(), expected);
}

}  // namespace
