// The exported interface's registry: unknown protocols, null handles, the
// destruction of a thread's handles when it ends, and the C++ owners of
// vantel.hpp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ShmTestSupport.h"
#include "UniqueFd.h"
#include "vantel.h"
#include "vantel.hpp"

using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 300;  // this file: 40300..40349
const zepVideoInfo kFormat{16, 8, 1, 0};

uint32_t readerCountOf(unsigned short port) {
    uint32_t v = 0xFFFFFFFF;
    const tamber::UniqueFd fd(::open(blockPath(port).c_str(), O_RDONLY));
    if (fd) {
        if (::pread(fd.get(), &v, 4, 40) != 4) v = 0xFFFFFFFF;
    }
    return v;
}

void* newEncoder(unsigned short port) {
    zepVideoInfo f = kFormat;
    void* e = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &f);
    zepSetDestAddress(e, "localhost", port);
    std::vector<uint8_t> frame(16 * 8 * 3, 1);
    zepEncode(e, frame.data());
    return e;
}

TEST(RegistryTest, UnknownProtocolsMakeNothing) {
    zepVideoInfo f = kFormat;
    for (int p : {0, 4, -1, 99, 0x7FFFFFFF}) {
        EXPECT_EQ(zepGetEncoder(zepStreamProtocol(p), &f), nullptr) << p;
        EXPECT_EQ(zepGetDecoder(zepStreamProtocol(p), &f), nullptr) << p;
    }
    EXPECT_EQ(zepGetEncoder(ZEP_PROTOCOL_MEMORY, nullptr), nullptr);
}

TEST(RegistryTest, NullHandlesAreHarmless) {
    zepDeleteEncoder(nullptr);
    zepDeleteDecoder(nullptr);
    EXPECT_FALSE(zepHasNewFrame(nullptr));
    EXPECT_EQ(zepLockReadBuffer(nullptr, 0), nullptr);
    EXPECT_EQ(zepGetRecvWidth(nullptr), 0u);
}

// A decoder with nothing received: every getter 0, no frame, and an unlock
// without a lock does nothing.
TEST(RegistryTest, NewDecoderAnswersZeroAndNull) {
    zepVideoInfo f = kFormat;
    void* d = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(zepGetRecvWidth(d), 0u);
    EXPECT_EQ(zepGetRecvHeight(d), 0u);
    EXPECT_EQ(zepGetRecvDepth(d), 0u);
    EXPECT_EQ(zepGetRecvOrientation(d), 0u);
    EXPECT_EQ(zepGetFrameNumber(d), 0u);
    EXPECT_EQ(zepLockReadBuffer(d, 0), nullptr);
    zepUnlockReadBuffer(d);
    EXPECT_FALSE(zepWaitForNewFrame(d, 100));
    zepDeleteDecoder(d);
}

// A thread that ends holding two encoders and one decoder destroys all three:
// both senders' names vanish and the receiver leaves the third block.
TEST(RegistryTest, ThreadEndDestroysItsHandles) {
    const unsigned short p1 = kPort + 1, p2 = kPort + 2, p3 = kPort + 3;
    void* mainEncoder = newEncoder(p3);
    bool sawEverything = false;
    std::thread worker([&] {
        newEncoder(p1);
        newEncoder(p2);
        zepVideoInfo f = kFormat;
        void* d = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f);
        zepSetSourceAddress(d, p3);
        sawEverything =
            zepHasNewFrame(d) && blockExists(p1) && blockExists(p2) && readerCountOf(p3) == 1;
    });
    worker.join();
    EXPECT_TRUE(sawEverything);
    EXPECT_FALSE(blockExists(p1));
    EXPECT_FALSE(blockExists(p2));
    EXPECT_EQ(readerCountOf(p3), 0u);
    zepDeleteEncoder(mainEncoder);
    EXPECT_FALSE(blockExists(p3));
}

// Deleting in reverse order empties both lists: the thread's end must not
// destroy anything a second time (ASan would see it).
TEST(RegistryTest, HandlesDeletedInReverseOrderAreNotDestroyedAgain) {
    const unsigned short p1 = kPort + 4, p2 = kPort + 5;
    std::thread worker([&] {
        void* a = newEncoder(p1);
        void* b = newEncoder(p2);
        zepVideoInfo f = kFormat;
        void* d1 = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f);
        void* d2 = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f);
        zepDeleteEncoder(b);
        zepDeleteEncoder(a);
        zepDeleteDecoder(d2);
        zepDeleteDecoder(d1);
        EXPECT_FALSE(blockExists(p1));
        EXPECT_FALSE(blockExists(p2));
    });
    worker.join();
}

// A handle deleted on a thread that did not make it is left to its own
// thread (destroying it here would destroy it twice at that thread's end).
TEST(RegistryTest, DeleteFromAnotherThreadLeavesTheHandleToItsOwner) {
    const unsigned short port = kPort + 6;
    void* e = newEncoder(port);
    std::thread([&] { zepDeleteEncoder(e); }).join();
    EXPECT_TRUE(blockExists(port));
    zepDeleteEncoder(e);
    EXPECT_FALSE(blockExists(port));
}

// vantel::Encoder and vantel::Decoder delete their handle exactly when the
// last owner goes: a moved-from owner that still deleted (the block would
// vanish under the new owner, the receiver leave it), a move assignment that
// leaked what it replaced, a destructor that deleted nothing, a release that
// deleted anyway.
TEST(RegistryTest, OwnersDeleteTheirHandleOnceByTheLastOwner) {
    const unsigned short sent = kPort + 10, other = kPort + 11;
    {
        vantel::Encoder encoder(newEncoder(sent));
        ASSERT_TRUE(blockExists(sent));
        vantel::Decoder decoder = vantel::Decoder::create(ZEP_PROTOCOL_MEMORY, kFormat);
        ASSERT_TRUE(decoder);
        zepSetSourceAddress(decoder.get(), sent);
        ASSERT_TRUE(zepHasNewFrame(decoder.get()));
        ASSERT_EQ(readerCountOf(sent), 1u);

        vantel::Encoder movedEncoder(std::move(encoder));
        vantel::Decoder movedDecoder(std::move(decoder));
        EXPECT_FALSE(encoder);
        EXPECT_FALSE(decoder);
        {
            vantel::Encoder gone = std::move(encoder);  // empty owners delete nothing
            vantel::Decoder alsoGone = std::move(decoder);
        }
        EXPECT_TRUE(blockExists(sent));
        EXPECT_EQ(readerCountOf(sent), 1u);

        vantel::Encoder replaced(newEncoder(other));
        ASSERT_TRUE(blockExists(other));
        replaced = std::move(movedEncoder);
        EXPECT_FALSE(blockExists(other)) << "the encoder assigned over was not deleted";
        EXPECT_TRUE(blockExists(sent));

        void* const released = movedDecoder.release();
        EXPECT_EQ(readerCountOf(sent), 1u) << "release deleted the decoder";
        vantel::Decoder again(released);
        again = vantel::Decoder();
        EXPECT_EQ(readerCountOf(sent), 0u) << "assigning an empty owner kept the decoder";
    }
    EXPECT_FALSE(blockExists(sent)) << "the last owner left its encoder";
    EXPECT_FALSE(vantel::Encoder::create(zepStreamProtocol(0), kFormat));
    EXPECT_FALSE(vantel::Decoder::create(zepStreamProtocol(0), kFormat));
}

}  // namespace
