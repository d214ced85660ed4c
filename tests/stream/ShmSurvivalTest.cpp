// What another process can do to /dev/shm and to a block it shares must
// never kill this one: a /dev/shm too full for the block, a peer that
// shrinks the block under the sender or under the receiver (even while the
// caller reads a frame in place), and a block whose header claims a huge
// frame that it never holds. Each costs frames, not the process, and
// frames come again afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryHandles.h"
#include "ProcessMemory.h"
#include "SharedFrameBlock.h"
#include "ShmTestSupport.h"
#include "UniqueFd.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 500;  // this file: 40500..40549

const zepVideoInfo kFormat{64, 48, 1, 0};
const uint32_t kFrameSize = 64 * 48 * 3;

// Reads every byte of a frame handed out in place, as a caller would.
uint32_t readAll(const uint8_t* p, size_t n) {
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = sum + p[i];
    return sum;
}

bool shrinkBlock(unsigned short port, off_t size) {
    return ::truncate(blockPath(port).c_str(), size) == 0;
}

// Sizes a peer may shrink the block to: nothing left, the header alone, the
// first slot cut in the middle, the second slot cut in the middle.
struct Shrink {
    const char* name;
    off_t size;
};
const Shrink kShrinks[] = {
    {"to nothing", 0},
    {"to the header", 44},
    {"into slot 0", off_t(vantel::sharedSlotOffset(kFrameSize, 0) + kFrameSize / 2)},
    {"into slot 1", off_t(vantel::sharedSlotOffset(kFrameSize, 1) + kFrameSize / 2)},
};

// A /dev/shm too small for the block: the sender (in a mount namespace of
// its own) drops the frame instead of dying at its first copy, leaves no
// block behind, and sends a frame whose block fits afterwards.
TEST(ShmSurvivalTest, FullShmDropsFramesAndLeavesNoBlock) {
    Child peer({VANTEL_PEER_PATH, "full-shm", std::to_string(kPort + 1)});
    ASSERT_TRUE(peer.started());
    const int status = peer.wait();
    if (status == 77) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    EXPECT_EQ(status, 0) << "3: block left behind, 4: no frame after, 5: frame from a full shm, "
                            "-1: killed (SIGBUS)";
}

// The block shrinks while the receiver holds a frame in place and a second
// frame waits: reading the held frame does not kill the caller, the shrunk
// block gives no frame, the sender drops what no longer fits, and frames
// come again from the same sender (which makes a new block) or from a new
// one.
TEST(ShmSurvivalTest, BlockShrunkUnderTheReceiver) {
    unsigned short port = kPort + 10;
    for (const Shrink& s : kShrinks) {
        for (bool newSender : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (newSender ? ", new sender" : ", same sender"));
            auto e = std::make_unique<Encoder>(kFormat, port);
            Decoder d(kFormat, port);
            ASSERT_TRUE(sendsThrough(*e, d, 1));
            e->send(2);
            const uint8_t* p = zepLockReadBuffer(d.h, 0);
            ASSERT_NE(p, nullptr);
            e->send(3);  // waits in the other slot
            ASSERT_TRUE(shrinkBlock(port, s.size));
            readAll(p, kFrameSize);
            zepUnlockReadBuffer(d.h);
            zepHasNewFrame(d.h);
            EXPECT_EQ(zepLockReadBuffer(d.h, 0), nullptr);
            zepUnlockReadBuffer(d.h);
            if (newSender) {
                e.reset();
                e = std::make_unique<Encoder>(kFormat, port);
            }
            uint32_t stamp = 100;
            EXPECT_TRUE(eventually([&] { return sendsThrough(*e, d, ++stamp); }));
            ++port;
        }
    }
}

// The block shrinks under a sender with no receiver: its next frames are
// dropped, not fatal, and a receiver that comes later gets its frames;
// also when the sender writes its frames in place, straight into the
// shrunk slots.
TEST(ShmSurvivalTest, BlockShrunkUnderTheSender) {
    unsigned short port = kPort + 30;
    for (const bool inPlace : {false, true}) {
        for (const Shrink& s : kShrinks) {
            SCOPED_TRACE(std::string(s.name) + (inPlace ? ", written in place" : ", copied"));
            Encoder e(kFormat, port);
            e.inPlace = inPlace;
            e.send(1);
            e.send(2);
            ASSERT_TRUE(shrinkBlock(port, s.size));
            for (uint32_t stamp = 3; stamp < 6; ++stamp) e.send(stamp);
            Decoder d(kFormat, port);
            uint32_t stamp = 100;
            EXPECT_TRUE(eventually([&] { return sendsThrough(e, d, ++stamp); }));
            ++port;
        }
    }
}

// A living "sender" whose block is sized for a huge frame it never writes
// (a sparse file): taking the frame in place costs the receiver no memory
// for the claim, adaptive or not.
TEST(ShmSurvivalTest, ClaimedFrameInASparseBlockCostsNoMemory) {
    const unsigned short port = kPort + 40;
    const zepVideoInfo huge{4096, 4096, 2, 0};  // 64 MB a frame
    const uint32_t frameSize = 4096u * 4096u * 4u;
    removeBlock(port);
    const tamber::UniqueFd fd(
        ::open(blockPath(port).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), off_t(vantel::sharedBlockSize(frameSize))), 0);
    vantel::SharedFrameHeader h{};
    h.format = huge;
    h.frameSize = frameSize;
    h.slotCount = 2;
    h.writeIndex = 1;
    h.writerCount = 1;
    ASSERT_EQ(::pwrite(fd.get(), &h, sizeof h, 0), ssize_t(sizeof h));
    const uint8_t filled = 1;
    ASSERT_EQ(::pwrite(fd.get(), &filled, 1, off_t(vantel::sharedSlotOffset(frameSize, 0))), 1);
    struct flock mark {};  // the living sender's mark
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_len = 1;
    ASSERT_EQ(::fcntl(fd.get(), F_OFD_SETLK, &mark), 0);

    if (!testsupport::resetPeakResident()) GTEST_SKIP() << "no resettable peak memory";
    const uint64_t before = testsupport::residentBytes();
    {
        Decoder d({320, 240, 1, 0}, port, true);
        ASSERT_TRUE(zepHasNewFrame(d.h));
        EXPECT_NE(zepLockReadBuffer(d.h, 0), nullptr);
        EXPECT_EQ(zepGetRecvWidth(d.h), 4096u);
        zepUnlockReadBuffer(d.h);
    }
    const uint64_t peak = testsupport::peakResidentBytes();
    EXPECT_LT(peak, before + 16u * 1024 * 1024)
        << "peak grew by " << (peak - before) / 1024 / 1024 << " MB";
    removeBlock(port);
}

}  // namespace
