// Slots of the shared block lent to the sender (zepAcquireSendSlot): a frame
// written into one reaches the receiver as written; the sender never writes
// a lent slot, also after the commit; slots given back out of order, without
// a commit, after the encoder is gone or after a new block was made.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MemoryHandles.h"
#include "ShmTestSupport.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 650;  // this file: 40650..40699

const zepVideoInfo kSmall{32, 24, 1, 0};

// Writes the stamped frame into a slot just acquired.
void fill(unsigned char* frame, uint32_t stamp) {
    const auto bytes = stamped(kSmall, stamp);
    std::memcpy(frame, bytes.data(), bytes.size());
}

// A frame written into the slot arrives whole, is not seen before the
// commit, and the slot is never written by the sender while the caller has
// it (before and after the commit), whatever the receiver holds; only one
// slot is lent at a time.
TEST(SendSlotTest, LentSlotIsSentAsWrittenAndNeverWrittenBySender) {
    const unsigned short port = kPort + 1;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    unsigned char* frame = nullptr;
    zepSendSlot* slot = zepAcquireSendSlot(e.h, &frame);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(frame, nullptr);
    unsigned char* second = nullptr;
    EXPECT_EQ(zepAcquireSendSlot(e.h, &second), nullptr) << "two slots lent";
    EXPECT_EQ(second, nullptr);
    fill(frame, 7);
    EXPECT_FALSE(zepHasNewFrame(d.h)) << "seen before the commit";
    // Frames sent meanwhile go to the other slot.
    e.send(8);
    e.send(9);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + bytesOf(kSmall)), stamped(kSmall, 7));
    EXPECT_EQ(d.lockStamp(), 9u);
    zepUnlockReadBuffer(d.h);

    ASSERT_TRUE(zepCommitSendSlot(e.h, slot));
    EXPECT_FALSE(zepCommitSendSlot(e.h, slot)) << "committed twice";
    const uint8_t* p = zepLockReadBuffer(d.h, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + bytesOf(kSmall)), stamped(kSmall, 7));
    zepUnlockReadBuffer(d.h);
    // Committed and taken, still the caller's: later frames go elsewhere.
    for (uint32_t k = 10; k < 14; ++k) {
        e.send(k);
        EXPECT_EQ(d.lockStamp(), k);
        zepUnlockReadBuffer(d.h);
    }
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + bytesOf(kSmall)), stamped(kSmall, 7));
    zepReleaseSendSlot(slot);
    unsigned char* again = nullptr;
    zepSendSlot* next = zepAcquireSendSlot(e.h, &again);
    EXPECT_NE(next, nullptr) << "the slot given back is not lent again";
    zepReleaseSendSlot(next);
}

// Given back without a commit the frame never shows and the slot is free
// again; with the receiver holding the other slot there is none to lend.
TEST(SendSlotTest, SlotGivenBackUncommittedOrWhileReceiverHoldsTheOther) {
    const unsigned short port = kPort + 2;
    Encoder e(kSmall, port);
    Decoder d(kSmall, port);
    unsigned char* frame = nullptr;
    zepSendSlot* slot = zepAcquireSendSlot(e.h, &frame);
    ASSERT_NE(slot, nullptr);
    fill(frame, 5);
    zepReleaseSendSlot(slot);
    EXPECT_FALSE(zepHasNewFrame(d.h));

    e.send(6);
    ASSERT_EQ(d.lockStamp(), 6u);  // held: the sender has one slot left
    slot = zepAcquireSendSlot(e.h, &frame);
    ASSERT_NE(slot, nullptr);
    unsigned char* none = nullptr;
    EXPECT_EQ(zepAcquireSendSlot(e.h, &none), nullptr);
    e.send(7);  // no free slot: dropped, neither slot written
    EXPECT_EQ(zepGetFrameNumber(d.h), 0u);
    fill(frame, 8);
    ASSERT_TRUE(zepCommitSendSlot(e.h, slot));
    zepUnlockReadBuffer(d.h);
    EXPECT_EQ(d.lockStamp(), 8u);
    zepUnlockReadBuffer(d.h);
    zepReleaseSendSlot(slot);
}

// A slot outlives its encoder and its block: still mapped and writable, its
// commit refused once the encoder made a new block, and a new sender can
// make the block under the same name while the old slot is still out.
TEST(SendSlotTest, SlotOutlivesItsBlockAndItsEncoder) {
    const unsigned short port = kPort + 3;
    unsigned char* frame = nullptr;
    zepSendSlot* kept = nullptr;
    {
        Encoder e(kSmall, port);
        Decoder d(kSmall, port);
        zepSendSlot* slot = zepAcquireSendSlot(e.h, &frame);
        ASSERT_NE(slot, nullptr);
        // A new format: a new block, in which the old slot is nothing.
        const zepVideoInfo wider{40, 24, 1, 0};
        zepSetDestFormat(e.h, &wider, ZEP_COMPRESSION_NONE);
        EXPECT_FALSE(zepCommitSendSlot(e.h, slot));
        zepReleaseSendSlot(slot);

        const zepVideoInfo back = kSmall;
        zepSetDestFormat(e.h, &back, ZEP_COMPRESSION_NONE);
        kept = zepAcquireSendSlot(e.h, &frame);
        ASSERT_NE(kept, nullptr);
    }
    fill(frame, 3);  // the encoder is gone; the memory is still there
    Encoder successor(kSmall, port);
    Decoder d(kSmall, port);
    successor.send(4);
    EXPECT_EQ(d.lockStamp(), 4u) << "the old slot kept the name taken";
    zepUnlockReadBuffer(d.h);
    EXPECT_FALSE(zepCommitSendSlot(successor.h, kept));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + bytesOf(kSmall)), stamped(kSmall, 3));
    zepReleaseSendSlot(kept);
}

// Nothing to lend: a network encoder, a conversion, null arguments.
TEST(SendSlotTest, NoSlotWithoutSharedMemoryOrWithAConversion) {
    zepVideoInfo f = kSmall;
    void* udp = zepGetEncoder(ZEP_PROTOCOL_UDP, &f);
    zepSetDestAddress(udp, "127.0.0.1", kPort + 4);
    unsigned char* frame = reinterpret_cast<unsigned char*>(&f);
    EXPECT_EQ(zepAcquireSendSlot(udp, &frame), nullptr);
    EXPECT_EQ(frame, nullptr);
    zepDeleteEncoder(udp);

    Encoder e(kSmall, kPort + 5);
    const zepVideoInfo grey{32, 24, 3, 0};
    zepSetDestFormat(e.h, &grey, ZEP_COMPRESSION_NONE);
    EXPECT_EQ(zepAcquireSendSlot(e.h, &frame), nullptr);
    EXPECT_EQ(zepAcquireSendSlot(nullptr, &frame), nullptr);
    EXPECT_EQ(zepAcquireSendSlot(e.h, nullptr), nullptr);
    EXPECT_FALSE(zepCommitSendSlot(e.h, nullptr));
    zepReleaseSendSlot(nullptr);
}

}  // namespace
