// The one network worker of the process: counted by the transport objects,
// started with the first and stopped with the last, kept alive by handlers
// that throw, and able to run work armed after an idle spell or a restart.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <memory>
#include <stdexcept>
#include <thread>

#include "NetTestSupport.h"
#include "StreamDecoderUDP.h"
#include "StreamFactory.h"
#include "StreamThread.h"

using vantel::StreamThread;

namespace {

const zepVideoInfo kFormat{64, 48, 1, 0};

// A worker left running, or a second one started, shows in the counts.
TEST(WorkerThreadTest, TwoUdpDecodersShareOneWorkerThatStopsWithTheLast) {
    ASSERT_FALSE(StreamThread::isWorkerRunning());
    const uint32_t starts = StreamThread::workerStarts();
    auto first = vantel::makeDecoder(ZEP_PROTOCOL_UDP, kFormat);
    auto second = vantel::makeDecoder(ZEP_PROTOCOL_UDP, kFormat);
    EXPECT_TRUE(StreamThread::isWorkerRunning());
    EXPECT_EQ(StreamThread::workerUsers(), 2);
    EXPECT_EQ(StreamThread::workerStarts(), starts + 1);

    first.reset();
    EXPECT_TRUE(StreamThread::isWorkerRunning());
    EXPECT_EQ(StreamThread::workerUsers(), 1);

    second.reset();
    EXPECT_FALSE(StreamThread::isWorkerRunning());
    EXPECT_EQ(StreamThread::workerUsers(), 0);
}

// Only the network transports use the worker.
TEST(WorkerThreadTest, MemoryTransportStartsNoWorker) {
    auto encoder = vantel::makeEncoder(ZEP_PROTOCOL_MEMORY, kFormat);
    auto decoder = vantel::makeDecoder(ZEP_PROTOCOL_MEMORY, kFormat);
    EXPECT_FALSE(StreamThread::isWorkerRunning());
    EXPECT_EQ(StreamThread::workerUsers(), 0);
}

// A stopped worker must not block the next one from starting.
TEST(WorkerThreadTest, NextObjectAfterTheLastStartsANewWorker) {
    const uint32_t starts = StreamThread::workerStarts();
    vantel::makeEncoder(ZEP_PROTOCOL_UDP, kFormat).reset();
    EXPECT_FALSE(StreamThread::isWorkerRunning());
    auto tcp = vantel::makeEncoder(ZEP_PROTOCOL_TCP, kFormat);
    EXPECT_TRUE(StreamThread::isWorkerRunning());
    EXPECT_EQ(StreamThread::workerStarts(), starts + 2);
}

// An exception escaping a completion handler must not end the worker: the
// handler queued after it still runs.
TEST(WorkerThreadTest, HandlerThatThrowsDoesNotEndTheWorker) {
    StreamThread user;
    std::atomic<bool> ran{false};
    boost::asio::post(user.ioContext(), [] { throw std::runtime_error("handler fault"); });
    boost::asio::post(user.ioContext(), [&ran] { ran = true; });
    EXPECT_TRUE(nettest::waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(StreamThread::isWorkerRunning());
}

// The io_context is left stopped when a worker's last pass ran out of work;
// a later worker must restart it, or work armed now would never run.
TEST(WorkerThreadTest, WorkArmedAfterAWorkerEndedRunsOnTheNext) {
    for (int round = 0; round < 3; ++round) {
        StreamThread user;
        std::atomic<bool> ran{false};
        boost::asio::post(user.ioContext(), [&ran] { ran = true; });
        ASSERT_TRUE(nettest::waitUntil([&] { return ran.load(); })) << round;
        // Idle, then armed again from this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ran = false;
        boost::asio::post(user.ioContext(), [&ran] { ran = true; });
        ASSERT_TRUE(nettest::waitUntil([&] { return ran.load(); })) << round;
    }
}

// A receive that completes while its decoder is being destroyed must not run
// on the destroyed object (the sanitizer build reports it if it does), and
// destruction must not hang.
TEST(WorkerThreadTest, DestroyingADecoderWhileDatagramsArriveIsSafe) {
    const uint16_t port = nettest::kBasePort + 1;
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        nettest::RawUdp raw;
        const auto frame = nettest::patternFrame(kFormat, 1);
        const auto d = nettest::datagramBytes(1, kFormat, uint32_t(frame.size()), frame.data(),
                                              frame.size() / 2);
        while (!stop) raw.sendTo(port, d);
    });
    for (int i = 0; i < 30; ++i) {
        vantel::StreamDecoderUDP decoder(kFormat);
        decoder.setSourceAddress(port);
        for (int poll = 0; poll < 200; ++poll) decoder.hasNewFrame();
    }
    stop = true;
    sender.join();
    EXPECT_FALSE(StreamThread::isWorkerRunning());
}

}  // namespace
