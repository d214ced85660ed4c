// The TCP receiver: fed by the real encoder and by raw clients that stall,
// disconnect mid-frame, send hostile headers, or replace one another.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <cstring>
#include <thread>
#include <vector>

#include "DecoderChecks.h"
#include "NetTestSupport.h"
#include "StreamDecoderTCP.h"
#include "StreamPacketHeader.h"
#include "StreamThread.h"

using nettest::expectFrame;
using nettest::Fd;
using nettest::kBasePort;
using nettest::openOn;
using nettest::patternFrame;
using nettest::readExactly;
using nettest::sendAll;
using nettest::tcpConnect;
using nettest::tcpFrameBytes;
using nettest::tcpPrefixBytes;
using nettest::waitUntil;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};

// Polls a while: every poll must return (none may block on the peer) and
// none may report a frame.
void expectNoFrameForAWhile(vantel::StreamDecoderTCP& decoder) {
    for (int i = 0; i < 200; ++i) {
        EXPECT_FALSE(decoder.hasNewFrame());
        EXPECT_EQ(decoder.lockReadBuffer(0), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A new peer's frame is delivered: whatever came before, the decoder still
// serves.
void expectNewPeerServed(vantel::StreamDecoderTCP& decoder, uint16_t port, uint8_t id) {
    const Fd peer = tcpConnect(port);
    const auto f = patternFrame(k320x240, id);
    ASSERT_TRUE(sendAll(peer.get(), tcpFrameBytes(id, k320x240, f)));
    expectFrame(decoder, f);
}

// Takes every descriptor the process may still open (under a lowered
// limit), so the next accept fails with EMFILE; gives them back when it
// goes.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        m_taken.reserve(256);
        m_taken.emplace_back(::open("/dev/null", O_RDONLY));
        const int base = m_taken.back().get();
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = ::dup(base); fd >= 0; fd = ::dup(base)) m_taken.emplace_back(fd);
    }
    ~NoDescriptorsLeft() {
        m_taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

private:
    rlimit m_saved{};
    std::vector<Fd> m_taken;
};

// Returns once the network worker has run the handlers queued before now
// (those they queue in turn run before the next call returns). Nothing here
// may need a descriptor: the sanitizers' checks of a type seen for the
// first time do (a std::promise would be one).
void letTheWorkerCatchUp() {
    const vantel::StreamThread user;
    std::atomic<bool> done{false};
    boost::asio::post(user.ioContext(), [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
}

// An accept that fails for want of descriptors leaves the connection
// queued, so one armed again at once fails again at once: the worker would
// spin. It is armed again at the reader's next poll, which then serves the
// waiting peer.
TEST(TcpDecoderTest, FailedAcceptIsRetriedAtTheNextPollNotAtOnce) {
    const uint16_t port = kBasePort + 46;
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    const Fd client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(client.get(), 0);
    // The worker is up (its start is checked by the sanitizers, which needs
    // a descriptor) before they run out.
    letTheWorkerCatchUp();
    {
        const NoDescriptorsLeft full;
        const sockaddr_in a = nettest::loopbackAddress(port);
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        ASSERT_TRUE(waitUntil([&] { return decoder.failedAccepts() >= 1; }));
        letTheWorkerCatchUp();
        letTheWorkerCatchUp();
        EXPECT_EQ(decoder.failedAccepts(), 1u);
        EXPECT_EQ(decoder.acceptedConnections(), 0u);
    }
    EXPECT_FALSE(decoder.hasNewFrame());
    ASSERT_TRUE(waitUntil([&] { return decoder.acceptedConnections() == 1; }));
    const auto f = patternFrame(k320x240, 7);
    ASSERT_TRUE(sendAll(client.get(), tcpFrameBytes(7, k320x240, f)));
    expectFrame(decoder, f);
    EXPECT_EQ(decoder.failedAccepts(), 1u);
}

// Each frame given back must be acknowledged by its own id on the
// connection it came from.
TEST(TcpDecoderTest, GivenBackFrameIsAcknowledgedWithItsId) {
    const uint16_t port = kBasePort + 40;
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    const Fd client = tcpConnect(port);
    ASSERT_GE(client.get(), 0);
    const auto a = patternFrame(k320x240, 42), b = patternFrame(k320x240, 43);
    ASSERT_TRUE(sendAll(client.get(), tcpFrameBytes(42, k320x240, a)));
    ASSERT_TRUE(sendAll(client.get(), tcpFrameBytes(43, k320x240, b)));
    expectFrame(decoder, a);
    EXPECT_EQ(decoder.getRecvWidth(), 320u);
    EXPECT_EQ(decoder.getRecvDepth(), 1u);
    EXPECT_EQ(readExactly(client.get(), 1), std::vector<uint8_t>{42});
    expectFrame(decoder, b);
    EXPECT_EQ(readExactly(client.get(), 1), std::vector<uint8_t>{43});
}

// A peer that stops mid-frame must not block the polls, and a new
// connection (the sender reconnecting) takes over from it.
TEST(TcpDecoderTest, StallingPeerBlocksNothingAndIsReplacedByANewConnection) {
    const uint16_t port = kBasePort + 41;
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    const auto f = patternFrame(k320x240, 1);
    const auto bytes = tcpFrameBytes(1, k320x240, f);
    const Fd stalled = tcpConnect(port);
    ASSERT_TRUE(sendAll(stalled.get(), bytes.data(), bytes.size() / 2));
    expectNoFrameForAWhile(decoder);
    expectNewPeerServed(decoder, port, 2);
    EXPECT_EQ(decoder.acceptedConnections(), 2u);
    EXPECT_TRUE(nettest::waitForClose(stalled.get()));
}

// A peer that disconnects mid-frame leaves no frame, and its bytes do not
// end up in the next connection's frame.
TEST(TcpDecoderTest, PeerDisconnectingMidFrameLeavesNoFrame) {
    const uint16_t port = kBasePort + 42;
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    {
        const Fd gone = tcpConnect(port);
        const auto bytes = tcpFrameBytes(1, k320x240, patternFrame(k320x240, 1));
        ASSERT_TRUE(sendAll(gone.get(), bytes.data(), bytes.size() - 1000));
    }
    expectNoFrameForAWhile(decoder);
    expectNewPeerServed(decoder, port, 2);
}

// Headers that cannot be trusted: the connection is dropped at once, nothing
// is allocated for them, and the decoder keeps serving the next peer.
TEST(TcpDecoderTest, HostileHeaderDropsTheConnection) {
    const uint16_t port = kBasePort + 43;
    auto trailer = tcpPrefixBytes(1, k320x240, 230400);
    trailer[18] = 0x55;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"frameSize 4 GiB - 1", tcpPrefixBytes(1, k320x240, 0xFFFFFFFFu)},
        {"frameSize one more", tcpPrefixBytes(1, k320x240, 230401)},
        {"unknown depth", tcpPrefixBytes(1, {320, 240, 4, 0}, 230400)},
        {"1 GiB frame", tcpPrefixBytes(1, {16384, 16384, 2, 0}, 1u << 30)},
        {"trailer not zero", trailer},
    };
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    for (const auto& [what, prefix] : cases) {
        const Fd hostile = tcpConnect(port);
        ASSERT_TRUE(sendAll(hostile.get(), prefix)) << what;
        EXPECT_TRUE(nettest::waitForClose(hostile.get())) << what;
        EXPECT_FALSE(decoder.hasNewFrame()) << what;
    }
    expectNewPeerServed(decoder, port, 9);
}

// A frame that completed on a connection since replaced stays the
// reader's; its id is not sent to the new sender, whose own frame follows.
TEST(TcpDecoderTest, WaitingFrameSurvivesAReplacedConnection) {
    const uint16_t port = kBasePort + 44;
    vantel::StreamDecoderTCP decoder(k320x240);
    openOn(decoder, port);
    const Fd first = tcpConnect(port);
    const auto a = patternFrame(k320x240, 1), b = patternFrame(k320x240, 2);
    ASSERT_TRUE(sendAll(first.get(), tcpFrameBytes(1, k320x240, a)));
    ASSERT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));
    const Fd second = tcpConnect(port);
    ASSERT_TRUE(sendAll(second.get(), tcpFrameBytes(2, k320x240, b)));
    ASSERT_TRUE(waitUntil([&] { return decoder.acceptedConnections() == 2; }));
    expectFrame(decoder, a);
    expectFrame(decoder, b);
    EXPECT_EQ(readExactly(second.get(), 1), std::vector<uint8_t>{2});
}

// Destroying the decoder while a connection is mid-frame must not let the
// read complete on the destroyed object, and must close the connection.
TEST(TcpDecoderTest, DestroyingTheDecoderMidFrameClosesTheConnection) {
    const uint16_t port = kBasePort + 45;
    Fd client;
    {
        vantel::StreamDecoderTCP decoder(k320x240);
        openOn(decoder, port);
        client = tcpConnect(port);
        const auto bytes = tcpFrameBytes(1, k320x240, patternFrame(k320x240, 1));
        ASSERT_TRUE(sendAll(client.get(), bytes.data(), bytes.size() / 3));
        ASSERT_TRUE(waitUntil([&] { return decoder.acceptedConnections() == 1; }));
    }
    EXPECT_TRUE(nettest::waitForClose(client.get()));
}

}  // namespace
