// Two real processes through the shared block, and the crash rules: a peer
// killed at any moment (also while it holds the block's lock) must not keep
// the other side or a new sender from working for long.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "MemoryHandles.h"
#include "ShmTestSupport.h"
#include "TempDir.h"
#include "vantel.h"

using namespace memtest;
using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 400;  // this file: 40400..40449

// Files in a folder of this process's own, gone when it ends.
std::string tempPath(const std::string& what) {
    static const testsupport::TempDir dir("vantel-process");
    return (dir / what).string();
}

std::vector<std::string> sender(unsigned short port, int w, int h, int fps,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {VANTEL_SEND_PATH,  "--port",          std::to_string(port),
                                     "--width",         std::to_string(w), "--height",
                                     std::to_string(h), "--fps",           std::to_string(fps)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Frames this file's own senders and receivers use.
const zepVideoInfo kFormat{64, 48, 1, 0};

// The user's tools end to end, receiver started first: vantel-recv saves the
// frame vantel-send sent as a PPM of the right size.
TEST(ProcessTest, ReceiverToolSavesAFrameFromTheSenderTool) {
    const unsigned short port = kPort + 1;
    const std::string out = tempPath("frame.ppm");
    ::unlink(out.c_str());
    Child recv({VANTEL_RECV_PATH, "--protocol", "memory", "--port", std::to_string(port),
                "--frames", "3", "--output", out, "--timeout", "60"});
    Child send(sender(port, 160, 120, 100));
    ASSERT_TRUE(recv.started() && send.started());
    EXPECT_EQ(recv.wait(), 0);
    std::ifstream f(out, std::ios::binary);
    std::string magic, dims, maxval;
    std::getline(f, magic);
    std::getline(f, dims);
    std::getline(f, maxval);
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(dims, "160 120");
    EXPECT_EQ(maxval, "255");
    std::string pixels((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pixels.size(), 160u * 120u * 3u);
    send.signal(SIGTERM);
    EXPECT_EQ(send.wait(), 0);
    EXPECT_FALSE(blockExists(port));
    ::unlink(out.c_str());
}

// The orientation tag between the tools: whatever order the rows travel in
// (2 = bottom row first, as Tamber sends; 0 and 1 = top row first), the
// picture vantel-recv saves is upright: pixel (x, y) counted from the top is
// x + y + 4 index. The index sits in the first 4 bytes as sent, so at the
// start of the bottom row of the picture when the rows came bottom-up.
class ToolOrientationTest : public testing::TestWithParam<int> {};

TEST_P(ToolOrientationTest, ReceiverToolSavesThePictureUpright) {
    const int orientation = GetParam();
    const unsigned short port = static_cast<unsigned short>(kPort + 10 + orientation);
    const std::string out = tempPath("upright" + std::to_string(orientation) + ".pgm");
    ::unlink(out.c_str());
    constexpr int w = 64, h = 48;
    Child recv({VANTEL_RECV_PATH, "--port", std::to_string(port), "--frames", "2", "--output", out,
                "--timeout", "60"});
    Child send(
        sender(port, w, h, 100, {"--depth", "3", "--orientation", std::to_string(orientation)}));
    ASSERT_TRUE(recv.started() && send.started());
    EXPECT_EQ(recv.wait(), 0);
    send.signal(SIGTERM);
    EXPECT_EQ(send.wait(), 0);

    std::ifstream f(out, std::ios::binary);
    std::string magic, dims, maxval;
    std::getline(f, magic);
    std::getline(f, dims);
    std::getline(f, maxval);
    ASSERT_EQ(magic + " " + dims, "P5 64 48");
    const std::string pixels((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), size_t(w) * h);
    const size_t stampAt = orientation == 2 ? size_t(h - 1) * w : 0;
    uint32_t index = 0;
    std::memcpy(&index, pixels.data() + stampAt, 4);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + size_t(x);
            if (i >= stampAt && i < stampAt + 4) continue;
            if (uint8_t(pixels[i]) != uint8_t((x + y + int(index) * 4) & 0xFF)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels not where the upright picture has them (index " << index << ")";
    ::unlink(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Tags, ToolOrientationTest, testing::Values(0, 1, 2));

// A slow receiver in another process: every frame it takes is newer than the
// last (no queue, no stepping back), its frame counter wraps at 256, and it
// follows the sender's format changes.
TEST(ProcessTest, ReceiverFollowsALiveSenderAcrossFormatChanges) {
    const unsigned short port = kPort + 2;
    Child send(sender(port, 64, 48, 400, {"--switch-every", "40"}));
    Decoder d(kFormat, port, true);
    int64_t last = -1;
    uint32_t taken = 0;
    bool sawBig = false, sawSmall = false;
    ASSERT_TRUE(eventually(
        [&] {
            uint32_t stamp = 0;
            if (!d.take(&stamp)) return false;
            ++taken;
            const unsigned w = zepGetRecvWidth(d.h);
            sawBig |= w == 64;
            sawSmall |= w == 32;
            if (w == 64) {  // (resampled frames do not keep the stamp)
                EXPECT_GT(int64_t(stamp), last);
                last = stamp;
            }
            EXPECT_EQ(zepGetFrameNumber(d.h), taken % 256);
            return taken > 300 && sawBig && sawSmall;
        },
        60));
    send.signal(SIGTERM);
    EXPECT_EQ(send.wait(), 0);
    EXPECT_TRUE(eventually([&] { return !blockExists(port); }));
}

// A sender killed at any moment: the receiver stops seeing frames, and a new
// sender on the same port (which finds the dead sender's name) is received.
TEST(ProcessTest, SenderKilledAtAnyMomentIsReplacedByTheNext) {
    const unsigned short port = kPort + 3;
    Decoder d(kFormat, port);
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
        Child send(sender(port, 64, 48, 2000));
        ASSERT_TRUE(eventually([&] { return d.take(); })) << round;
        ::usleep(useconds_t(rng() % 20000));
        send.signal(SIGKILL);
        send.wait();
        EXPECT_TRUE(eventually([&] { return !zepHasNewFrame(d.h); })) << round;
    }
    Child last(sender(port, 64, 48, 200));
    EXPECT_TRUE(eventually([&] { return d.take(); }));
    last.signal(SIGTERM);
    EXPECT_EQ(last.wait(), 0);
    EXPECT_TRUE(eventually([&] { return !blockExists(port); }));
}

// A sender stopped while it holds the lock, then killed: the receiver is not
// stuck, and a new sender on the port works.
TEST(ProcessTest, SenderKilledWhileHoldingTheLock) {
    const unsigned short port = kPort + 4;
    const std::string marker = tempPath("sender_locked");
    ::unlink(marker.c_str());
    removeBlock(port);
    Child peer({VANTEL_PEER_PATH, "hold-lock-sender", std::to_string(port), marker});
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    Decoder d(kFormat, port);
    EXPECT_TRUE(zepHasNewFrame(d.h));               // filled, read without the lock
    EXPECT_EQ(zepLockReadBuffer(d.h, 0), nullptr);  // the lock is held: gives up
    peer.signal(SIGKILL);
    peer.wait();
    Encoder e(kFormat, port);
    EXPECT_TRUE(eventually([&] { return sendsThrough(e, d); }));
    ::unlink(marker.c_str());
}

// A receiver killed while it holds the lock: the sender drops frames for a
// while at most, then a new receiver gets the latest frame.
TEST(ProcessTest, ReceiverKilledWhileHoldingTheLock) {
    const unsigned short port = kPort + 5;
    const std::string marker = tempPath("receiver_locked");
    ::unlink(marker.c_str());
    Encoder e(kFormat, port);
    e.send();
    Child peer({VANTEL_PEER_PATH, "hold-lock-receiver", std::to_string(port), marker});
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    for (int i = 0; i < 3; ++i) e.send();  // each gives up on the lock
    peer.signal(SIGKILL);
    peer.wait();
    Decoder d(kFormat, port);
    EXPECT_TRUE(eventually([&] { return sendsThrough(e, d); }));
    ::unlink(marker.c_str());
}

// A receiver process killed at any moment (perhaps holding a slot): the
// sender goes on, and the next receiver gets its frames.
TEST(ProcessTest, ReceiverKilledAtAnyMomentDoesNotBlockTheSender) {
    const unsigned short port = kPort + 6;
    Encoder e(kFormat, port);
    std::mt19937 rng(5);
    for (int round = 0; round < 4; ++round) {
        Child recv({VANTEL_RECV_PATH, "--port", std::to_string(port)});
        for (int i = 0; i < 50; ++i) {
            e.send();
            ::usleep(useconds_t(rng() % 2000));
        }
        recv.signal(SIGKILL);
        recv.wait();
    }
    Decoder d(kFormat, port);
    EXPECT_TRUE(eventually([&] { return sendsThrough(e, d); }));
}

}  // namespace
