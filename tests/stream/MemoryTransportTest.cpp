// The shared-memory transport in one process, through the exported
// functions: hand-over, the slot-in-use guard, format and port changes, the
// block's layout and lifetime.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MemoryHandles.h"
#include "ShmTestSupport.h"
#include "UniqueFd.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 100;  // this file: 40100..40149

const zepVideoInfo kSmall{32, 24, 1, 0};

// A receiver polling before any sender exists must see nothing, then pick up
// the sender's first frame.
TEST(MemoryTransportTest, ReceiverStartedBeforeSenderGetsItsFirstFrame) {
    const unsigned short port = kPort + 1;
    Decoder d(kSmall, port);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(zepHasNewFrame(d.h));
        EXPECT_EQ(zepLockReadBuffer(d.h, 0), nullptr);
        zepUnlockReadBuffer(d.h);
    }
    Encoder e(kSmall, port);
    e.send(7);
    ASSERT_TRUE(zepHasNewFrame(d.h));
    EXPECT_TRUE(zepWaitForNewFrame(d.h, 1000));
    const uint8_t* p = zepLockReadBuffer(d.h, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + bytesOf(kSmall)), stamped(kSmall, 7));
    EXPECT_EQ(zepGetRecvWidth(d.h), 32u);
    EXPECT_EQ(zepGetRecvHeight(d.h), 24u);
    EXPECT_EQ(zepGetRecvDepth(d.h), 1u);
    zepUnlockReadBuffer(d.h);
    EXPECT_EQ(zepGetFrameNumber(d.h), 1u);
}

// A slow receiver gets the frame sent last, and after giving it back never
// steps back to an older frame left in the other slot.
TEST(MemoryTransportTest, SlowReceiverGetsTheLatestFrameAndNeverAnOlderOne) {
    const unsigned short port = kPort + 2;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    uint32_t stamp = 0;
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k <= round; ++k) e.send(++stamp);
        ASSERT_EQ(d.lockStamp(), stamp) << round;
        zepUnlockReadBuffer(d.h);
        EXPECT_FALSE(zepHasNewFrame(d.h)) << round;
        EXPECT_EQ(zepLockReadBuffer(d.h, 0), nullptr) << round;
    }
}

// The frame the receiver holds must never change under it, also when the
// write index points at the held slot (after the receiver moved onto the slot
// the sender was about to fill).
TEST(MemoryTransportTest, SlotInUseIsNeverWritten) {
    const unsigned short port = kPort + 3;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    e.send(1);
    const uint8_t* p1 = zepLockReadBuffer(d.h, 0);
    ASSERT_NE(p1, nullptr);
    e.send(2);
    e.send(3);
    EXPECT_EQ(stampOf(p1), 1u);
    zepUnlockReadBuffer(d.h);

    // Now the read index is on the slot just written, where the write index
    // also points.
    const uint8_t* p2 = zepLockReadBuffer(d.h, 0);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(stampOf(p2), 3u);
    const auto held = std::vector<uint8_t>(p2, p2 + bytesOf(kSmall));
    e.send(4);
    e.send(5);
    EXPECT_EQ(std::vector<uint8_t>(p2, p2 + bytesOf(kSmall)), held);
    zepUnlockReadBuffer(d.h);
    EXPECT_EQ(d.lockStamp(), 5u);
    zepUnlockReadBuffer(d.h);
}

// Block 0 is Tamber's default "Port:": a receiver asked for it must open it,
// although 0 is also the port a new receiver starts with.
TEST(MemoryTransportTest, ReceiverOfBlockZeroGetsItsFrames) {
    // Block 0 is shared with anything else on the machine that uses the
    // default: wait until it is free rather than take it over.
    ASSERT_TRUE(eventually([] { return !blockExists(0); }, 60)) << "block 0 stays taken";
    Decoder d(kSmall, 0);
    Encoder e(kSmall, 0);
    e.send(9);
    ASSERT_TRUE(eventually([&] { return zepHasNewFrame(d.h); }));
    EXPECT_EQ(d.lockStamp(), 9u);
    zepUnlockReadBuffer(d.h);
    // Setting 0 again changes nothing: the next frame still arrives.
    zepSetSourceAddress(d.h, 0);
    e.send(10);
    EXPECT_EQ(d.lockStamp(), 10u);
    zepUnlockReadBuffer(d.h);
}

TEST(MemoryTransportTest, FrameNumberWrapsAfter256Frames) {
    const unsigned short port = kPort + 4;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    for (uint32_t i = 1; i <= 256; ++i) {
        e.send(i);
        ASSERT_EQ(d.lockStamp(), i);
        zepUnlockReadBuffer(d.h);
        ASSERT_EQ(zepGetFrameNumber(d.h), i % 256);
    }
    EXPECT_EQ(zepGetFrameNumber(d.h), 0u);
}

// The block layout (SharedFrameBlock.h) for 640x480 at 24 bits: a
// 1,843,260-byte block, owner-only, slot 1 at 921,652.
TEST(MemoryTransportTest, BlockHasTheBlockLayoutSizeAndMode) {
    const unsigned short port = kPort + 5;
    const zepVideoInfo f{640, 480, 1, 2};
    Encoder e(f, port);
    e.send(0xA1);
    e.send(0xB2);
    struct stat st {};
    ASSERT_EQ(::stat(blockPath(port).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1843260);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto b = readBlockFile(port);
    ASSERT_EQ(b.size(), 1843260u);
    EXPECT_EQ(blockU32At(b, 4), 640u);
    EXPECT_EQ(blockU32At(b, 8), 480u);
    EXPECT_EQ(blockU32At(b, 12), 1u);
    EXPECT_EQ(blockU32At(b, 16), 2u);
    EXPECT_EQ(blockU32At(b, 20), 921600u);
    EXPECT_EQ(b[24] | (b[25] << 8), 2);
    EXPECT_EQ(blockU32At(b, 36), 1u);  // writer count
    EXPECT_EQ(blockU32At(b, 40), 0u);  // no receiver
    EXPECT_EQ(blockU32At(b, 44 + 4), 0xA1u);
    EXPECT_EQ(blockU32At(b, 921652 + 4), 0xB2u);
    EXPECT_EQ(b[921652], 1);           // slot 1 filled
    EXPECT_EQ(blockU32At(b, 32), 1u);  // read index on the newest frame
}

// After a format change the receiver lets go of the old block (writer count
// 0), finds the new one and adapts; a fixed-format receiver converts instead.
TEST(MemoryTransportTest, FormatChangeReachesAdaptiveAndConvertingReceivers) {
    const unsigned short port = kPort + 6;
    const zepVideoInfo big{64, 48, 1, 0}, half{32, 24, 1, 0};
    Encoder e(big, port);
    Decoder adaptive(big, port, true);
    Decoder fixed({64, 48, 2, 0}, port);
    e.send(1);
    ASSERT_EQ(adaptive.lockStamp(), 1u);
    zepUnlockReadBuffer(adaptive.h);
    zepSetDestFormat(e.h, &half, ZEP_COMPRESSION_NONE);

    uint32_t stamp = 1;
    auto receives = [&](Decoder& d, unsigned width) {
        e.send(++stamp);
        if (!zepHasNewFrame(d.h)) return false;
        const uint8_t* p = zepLockReadBuffer(d.h, 0);
        const bool ok = p != nullptr && zepGetRecvWidth(d.h) == width;
        if (ok && &d == &fixed) {
            for (size_t i = 0; i < 64 * 48; ++i) EXPECT_EQ(p[4 * i + 3], 255);
        }
        zepUnlockReadBuffer(d.h);
        return ok;
    };
    EXPECT_TRUE(eventually([&] { return receives(adaptive, 32); }));
    EXPECT_EQ(zepGetRecvHeight(adaptive.h), 24u);
    EXPECT_TRUE(eventually([&] { return receives(fixed, 32); }));
}

// Changing the receiver's port to another sender of the same format must
// deliver that sender's frames (the format is adopted again).
TEST(MemoryTransportTest, ReceiverFollowsPortChangeToAnotherSender) {
    const unsigned short portA = kPort + 7, portB = kPort + 8;
    Encoder a(kSmall, portA), b(kSmall, portB);
    Decoder d(kSmall, portA);
    a.send(100);
    b.send(200);
    ASSERT_EQ(d.lockStamp(), 100u);
    zepUnlockReadBuffer(d.h);
    zepSetSourceAddress(d.h, portB);
    EXPECT_EQ(zepGetRecvWidth(d.h), 0u);
    b.send(201);
    EXPECT_EQ(d.lockStamp(), 201u);
    EXPECT_EQ(zepGetRecvWidth(d.h), 32u);
    zepUnlockReadBuffer(d.h);
}

// When the sender goes, its name goes at once, the receiver lets go, and a
// new sender on the same port reaches the same receiver.
TEST(MemoryTransportTest, SenderGoneThenNewSenderOnSamePort) {
    const unsigned short port = kPort + 9;
    Decoder d(kSmall, port);
    {
        Encoder e(kSmall, port);
        e.send(1);
        ASSERT_TRUE(zepHasNewFrame(d.h));
    }
    EXPECT_FALSE(blockExists(port));
    EXPECT_FALSE(zepHasNewFrame(d.h));
    Encoder e2(kSmall, port);
    e2.send(2);
    EXPECT_EQ(d.lockStamp(), 2u);
    zepUnlockReadBuffer(d.h);
}

// A frame held in place stays readable to its last byte while the receiver
// is polled after its sender left or its port changed: the block must not be
// unmapped under the caller before the frame is given back.
TEST(MemoryTransportTest, HeldFrameStaysMappedWhenSenderLeavesOrPortChanges) {
    for (const bool portChange : {false, true}) {
        SCOPED_TRACE(portChange ? "port change" : "sender gone");
        const unsigned short port = kPort + 15 + (portChange ? 1 : 0);
        Decoder d(kSmall, port);
        auto e = std::make_unique<Encoder>(kSmall, port);
        e->send(42);
        const uint8_t* p = zepLockReadBuffer(d.h, 0);
        ASSERT_NE(p, nullptr);
        if (portChange)
            zepSetSourceAddress(d.h, kPort + 17);
        else
            e.reset();
        EXPECT_FALSE(zepHasNewFrame(d.h));
        EXPECT_FALSE(zepWaitForNewFrame(d.h, 0));
        EXPECT_EQ(std::vector<uint8_t>(p, p + bytesOf(kSmall)), stamped(kSmall, 42));
        zepUnlockReadBuffer(d.h);
    }
}

// After the held frame is given back, the receiver follows the new port.
TEST(MemoryTransportTest, PortChangeWhileHoldingTakesEffectAfterTheFrameIsGivenBack) {
    const unsigned short portA = kPort + 18, portB = kPort + 19;
    Encoder a(kSmall, portA), b(kSmall, portB);
    Decoder d(kSmall, portA);
    a.send(1);
    ASSERT_EQ(d.lockStamp(), 1u);
    zepSetSourceAddress(d.h, portB);
    b.send(2);
    EXPECT_FALSE(zepHasNewFrame(d.h));
    zepUnlockReadBuffer(d.h);
    b.send(3);
    EXPECT_TRUE(zepHasNewFrame(d.h));
    EXPECT_EQ(d.lockStamp(), 3u);
    zepUnlockReadBuffer(d.h);
}

// A second sender cannot take a port whose sender lives; once that sender is
// gone it can.
TEST(MemoryTransportTest, SecondSenderWaitsForTheFirstToLeave) {
    const unsigned short port = kPort + 10;
    Decoder d(kSmall, port);
    auto first = std::make_unique<Encoder>(kSmall, port);
    Encoder second(kSmall, port);
    first->send(1);
    second.send(2);
    EXPECT_EQ(d.lockStamp(), 1u);
    zepUnlockReadBuffer(d.h);
    first.reset();
    EXPECT_TRUE(eventually([&] { return sendsThrough(second, d, 3); }));
}

// A name left behind by a sender that died (no living owner) is replaced by
// the next sender instead of blocking the port forever.
TEST(MemoryTransportTest, SenderReplacesNameLeftByADeadSender) {
    const unsigned short port = kPort + 11;
    removeBlock(port);
    {
        // What a killed sender leaves: a valid block, writer count 1, lock held.
        std::vector<uint8_t> block(2 * bytesOf(kSmall) + 60, 0);
        const uint32_t header[] = {1, 32, 24, 1, 0, uint32_t(bytesOf(kSmall)), 2, 0, 0, 1, 1};
        std::memcpy(block.data(), header, sizeof header);
        const tamber::UniqueFd fd(::open(blockPath(port).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), block.data(), block.size()), ssize_t(block.size()));
    }
    Decoder d(kSmall, port);
    EXPECT_FALSE(zepHasNewFrame(d.h));
    Encoder e(kSmall, port);
    e.send(9);
    EXPECT_EQ(d.lockStamp(), 9u);
    zepUnlockReadBuffer(d.h);
    struct stat st {};
    ASSERT_EQ(::stat(blockPath(port).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A receiver deleted while it holds a frame must give the slot back, or the
// sender could never hand a frame over again.
TEST(MemoryTransportTest, DeletingAReceiverThatHoldsAFrameReleasesTheSlot) {
    const unsigned short port = kPort + 12;
    Encoder e(kSmall, port);
    e.send(1);
    {
        Decoder holder(kSmall, port);
        ASSERT_EQ(holder.lockStamp(), 1u);
    }
    const auto b = readBlockFile(port);
    EXPECT_EQ(b[45], 0);                            // slot 0 not in use
    EXPECT_EQ(b[44 + bytesOf(kSmall) + 8 + 1], 0);  // slot 1 not in use
    EXPECT_EQ(blockU32At(b, 40), 0u);               // no reader left
    Decoder d(kSmall, port);
    e.send(2);
    e.send(3);
    EXPECT_EQ(d.lockStamp(), 3u);
    zepUnlockReadBuffer(d.h);
}

// Indices and flags scribbled over by a faulty receiver must not make the
// sender write outside its slots or stop for good.
TEST(MemoryTransportTest, SenderSurvivesScribbledIndices) {
    const unsigned short port = kPort + 13;
    Encoder e(kSmall, port);
    e.send(1);
    {
        const tamber::UniqueFd fd(::open(blockPath(port).c_str(), O_RDWR));
        ASSERT_TRUE(fd);
        const uint32_t junk[] = {0xFFFFFFF1u, 0x7FFFFFFEu};
        ASSERT_EQ(::pwrite(fd.get(), junk, sizeof junk, 28), ssize_t(sizeof junk));
        const uint8_t inUse = 0xFF;
        ASSERT_EQ(::pwrite(fd.get(), &inUse, 1, 45), 1);
    }
    Decoder d(kSmall, port);
    EXPECT_TRUE(eventually([&] { return sendsThrough(e, d, 5); }));
}

// True when [p, p + n) lies inside one of this process's mappings of the
// block of `port`.
bool insideBlockMapping(const uint8_t* p, size_t n, unsigned short port) {
    std::ifstream maps("/proc/self/maps");
    const std::string path = blockPath(port);
    for (std::string line; std::getline(maps, line);) {
        if (line.size() < path.size() ||
            line.compare(line.size() - path.size(), path.size(), path) != 0)
            continue;
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2) continue;
        const auto at = reinterpret_cast<uintptr_t>(p);
        if (at >= start && at + n <= end) return true;
    }
    return false;
}

// A frame written in place goes straight into the free slot of the block,
// never into the slot the receiver holds; with both slots taken it is
// dropped without being written. The receiver gets exactly the bytes
// written.
TEST(MemoryTransportTest, FrameWrittenInPlaceGoesStraightIntoTheFreeSlot) {
    const unsigned short port = kPort + 15;
    struct Writer {
        uint32_t stamp = 0;
        std::vector<uint8_t*> slots;  // where each frame was written
        static void write(void* context, unsigned char* slot) {
            auto& w = *static_cast<Writer*>(context);
            const auto frame = stamped(kSmall, w.stamp);
            std::memcpy(slot, frame.data(), frame.size());
            w.slots.push_back(slot);
        }
    } writer;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    const auto send = [&](uint32_t stamp) {
        writer.stamp = stamp;
        zepEncodeWith(e.h, &Writer::write, &writer);
    };
    const size_t size = bytesOf(kSmall);

    send(1);
    ASSERT_EQ(writer.slots.size(), 1u);
    EXPECT_TRUE(insideBlockMapping(writer.slots[0], size, port));
    const uint8_t* held = zepLockReadBuffer(d.h, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(held, held + size), stamped(kSmall, 1));

    send(2);  // into the other slot, while the receiver holds frame 1
    ASSERT_EQ(writer.slots.size(), 2u);
    EXPECT_TRUE(insideBlockMapping(writer.slots[1], size, port));
    EXPECT_NE(writer.slots[1], writer.slots[0]);
    EXPECT_EQ(std::vector<uint8_t>(held, held + size), stamped(kSmall, 1));
    {
        // Read as a peer reads the documented bytes: each slot's data at
        // 44 + slot x (frame size + 8) + 4 holds one of the two frames.
        const std::vector<uint8_t> file = readBlockFile(port);
        ASSERT_GE(file.size(), 44 + 2 * (size + 8));
        std::vector<std::vector<uint8_t>> data;
        for (size_t slot = 0; slot < 2; ++slot) {
            const auto at = file.begin() + std::ptrdiff_t(44 + slot * (size + 8) + 4);
            data.emplace_back(at, at + std::ptrdiff_t(size));
        }
        EXPECT_TRUE((data[0] == stamped(kSmall, 1) && data[1] == stamped(kSmall, 2)) ||
                    (data[0] == stamped(kSmall, 2) && data[1] == stamped(kSmall, 1)));
    }
    zepUnlockReadBuffer(d.h);
    EXPECT_EQ(d.lockStamp(), 2u);
    zepUnlockReadBuffer(d.h);

    // Both slots marked in use (as with two receivers holding one each):
    // nothing is written.
    const auto markInUse = [&](uint8_t value) {
        const tamber::UniqueFd fd(::open(blockPath(port).c_str(), O_RDWR));
        ASSERT_TRUE(fd);
        for (uint32_t slot = 0; slot < 2; ++slot) {
            const off_t at = off_t(44 + slot * (size + 8) + 1);
            ASSERT_EQ(::pwrite(fd.get(), &value, 1, at), 1);
        }
    };
    markInUse(1);
    send(3);
    EXPECT_EQ(writer.slots.size(), 2u);
    markInUse(0);
    send(4);
    EXPECT_EQ(writer.slots.size(), 3u);
    EXPECT_EQ(d.lockStamp(), 4u);
    zepUnlockReadBuffer(d.h);

    // A null writer sends nothing.
    zepEncodeWith(e.h, nullptr, &writer);
    EXPECT_FALSE(zepHasNewFrame(d.h));
}

TEST(MemoryTransportTest, NothingIsLeftInDevShmAfterNormalEnds) {
    const unsigned short port = kPort + 14;
    {
        Encoder e(kSmall, port);
        Decoder d(kSmall, port);
        e.send(1);
        ASSERT_TRUE(blockExists(port));
        ASSERT_NE(zepLockReadBuffer(d.h, 0), nullptr);
    }
    EXPECT_FALSE(blockExists(port));
}

// Catches a sender that loses its frames without saying why, keeps saying
// so once the block can be made, or gives up: while the block's name is
// held by another living sender, or taken by a directory, each frame is
// lost and the reason is told; once the cause is gone the next frame goes
// out and the reason is cleared.
TEST(MemoryTransportTest, BlockThatCannotBeMadeIsToldAndTriedAgainAtEachFrame) {
    struct Case {
        const char* what;
        unsigned short port;
        bool held;           // by a sender, else a directory has the name
        const char* reason;  // a part of the text
    };
    for (const Case& c :
         {Case{"held by another sender", kPort + 20, true, "another sender"},
          Case{"a directory in its place", kPort + 21, false, "cannot be opened"}}) {
        SCOPED_TRACE(c.what);
        auto other = std::make_unique<Encoder>(kSmall, c.port);
        if (c.held)
            other->send(1);
        else
            ASSERT_EQ(::mkdir(blockPath(c.port).c_str(), 0700), 0);

        Encoder e(kSmall, c.port);
        char why[128] = "unchanged";
        EXPECT_FALSE(zepGetSendError(e.h, why, sizeof why)) << "before any frame";
        EXPECT_STREQ(why, "unchanged");
        for (uint32_t stamp : {5u, 6u}) {
            e.send(stamp);
            ASSERT_TRUE(zepGetSendError(e.h, why, sizeof why));
            EXPECT_NE(std::string(why).find("ZEP_MEM_DATA_" + std::to_string(c.port)),
                      std::string::npos)
                << why;
            EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
        }
        // Cut to the room given, and terminated.
        char four[4] = {'x', 'x', 'x', 'x'};
        ASSERT_TRUE(zepGetSendError(e.h, four, sizeof four));
        EXPECT_EQ(std::string(four), std::string(why).substr(0, 3));
        EXPECT_TRUE(zepGetSendError(e.h, nullptr, 0));

        other.reset();
        ::rmdir(blockPath(c.port).c_str());
        e.send(7);
        EXPECT_FALSE(zepGetSendError(e.h, why, sizeof why));
        Decoder d(kSmall, c.port);
        ASSERT_TRUE(zepHasNewFrame(d.h)) << "the frame after the cause went did not go out";
        const uint8_t* p = zepLockReadBuffer(d.h, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(stampOf(p), 7u);
        zepUnlockReadBuffer(d.h);
    }
    EXPECT_FALSE(zepGetSendError(nullptr, nullptr, 0));
}

}  // namespace
