// The UDP sender paced by the real receiver on loopback: frames go at the
// rate the receiver gives them back, a receiver that stops reading costs
// whole frames only, and the socket buffers are sized for a frame.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecoderChecks.h"
#include "NetTestSupport.h"
#include "SocketBuffer.h"
#include "StreamDecoderUDP.h"
#include "StreamEncoderUDP.h"

using nettest::kBasePort;
using nettest::patternFrame;
using nettest::seedOf;
using nettest::waitUntil;

namespace {

const zepVideoInfo k320x240{320, 240, 1, 0};  // 4 datagrams: fits any receive buffer

// Takes every frame that arrives on its own thread, checks it byte for byte
// and records its seed, until stopped; paused() leaves frames waiting.
class Reader {
public:
    Reader(vantel::StreamDecoderUDP& decoder, const zepVideoInfo& format)
        : m_decoder(decoder), m_format(format), m_thread([this] { run(); }) {}
    ~Reader() {
        m_stop = true;
        m_thread.join();
    }
    void pause(bool paused) { m_paused = paused; }
    size_t count() const { return m_count.load(); }
    // After the thread stopped taking (paused or destroyed).
    std::vector<uint32_t> seeds() {
        std::lock_guard lock(m_mutex);
        return m_seeds;
    }
    uint64_t wrong() const { return m_wrong.load(); }

private:
    void run() {
        while (!m_stop) {
            if (m_paused || !m_decoder.hasNewFrame()) {
                std::this_thread::yield();
                continue;
            }
            const uint8_t* p = m_decoder.lockReadBuffer(0);
            if (p == nullptr) continue;
            const uint32_t seed = seedOf(p);
            const auto expected = patternFrame(m_format, seed);
            if (std::memcmp(p, expected.data(), expected.size()) != 0) ++m_wrong;
            {
                std::lock_guard lock(m_mutex);
                m_seeds.push_back(seed);
            }
            ++m_count;
            m_decoder.unlockReadBuffer();
        }
    }

    vantel::StreamDecoderUDP& m_decoder;
    zepVideoInfo m_format;
    std::atomic<bool> m_stop{false}, m_paused{false};
    std::atomic<size_t> m_count{0};
    std::atomic<uint64_t> m_wrong{0};
    std::mutex m_mutex;
    std::vector<uint32_t> m_seeds;
    std::thread m_thread;
};

std::vector<std::vector<uint8_t>> patternFrames(uint32_t first, uint32_t count) {
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t s = first; s < first + count; ++s) frames.push_back(patternFrame(k320x240, s));
    return frames;
}

// Dropping a frame because its acknowledgement had not come yet, rather
// than waiting for it, shows as missing ids.
TEST(UdpPacingTest, FastSenderLosesNoFrameWhileTheReceiverKeepsUp) {
    const uint16_t port = kBasePort + 110;
    vantel::StreamDecoderUDP decoder(k320x240);
    nettest::openOn(decoder, port);
    vantel::StreamEncoderUDP encoder(k320x240);
    // Generous limits: a loaded machine may delay the reader, which is not
    // falling behind.
    encoder.setStallLimit(std::chrono::seconds(20));
    encoder.setAckWait(std::chrono::seconds(20));
    encoder.setDestAddress("127.0.0.1", port);
    constexpr uint32_t kFrames = 200;
    const auto frames = patternFrames(1, kFrames);
    Reader reader(decoder, k320x240);
    for (const auto& f : frames) encoder.encode(f.data());
    ASSERT_TRUE(waitUntil([&] { return reader.count() >= kFrames; }));
    reader.pause(true);
    EXPECT_EQ(encoder.framesSent(), kFrames);
    EXPECT_EQ(encoder.framesDropped(), 0u);
    std::vector<uint32_t> expected(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) expected[i] = i + 1;
    EXPECT_EQ(reader.seeds(), expected);
    EXPECT_EQ(reader.wrong(), 0u);
}

// A receiver whose reader stops: the sender drops frames whole (no datagram
// of a frame it did not finish), feeds the stopped receiver only the odd
// frame, and sends again once the reader takes frames again. Every frame
// that arrives is exact.
TEST(UdpPacingTest, StoppedReaderCostsWholeFramesAndSendingRecovers) {
    const uint16_t port = kBasePort + 111;
    vantel::StreamDecoderUDP decoder(k320x240);
    nettest::openOn(decoder, port);
    vantel::StreamEncoderUDP encoder(k320x240);
    encoder.setDestAddress("127.0.0.1", port);
    const auto before = patternFrames(1, 20), during = patternFrames(100, 60),
               after = patternFrames(1000, 200);
    Reader reader(decoder, k320x240);
    for (const auto& f : before) encoder.encode(f.data());
    ASSERT_TRUE(waitUntil([&] { return reader.count() >= 5; }));

    reader.pause(true);
    const uint64_t sentBefore = encoder.framesSent();
    for (const auto& f : during) encoder.encode(f.data());
    const uint64_t sentDuring = encoder.framesSent() - sentBefore;
    EXPECT_GT(encoder.framesDropped(), 0u);
    // Two frames fill the receiver; the rest of the 60 is mostly dropped.
    EXPECT_LT(sentDuring, 30u);
    EXPECT_EQ(encoder.datagramsSent(), 4 * encoder.framesSent());

    reader.pause(false);
    size_t k = 0;
    EXPECT_TRUE(waitUntil([&] {
        encoder.encode(after[k % after.size()].data());
        ++k;
        const auto seeds = reader.seeds();
        return std::count_if(seeds.begin(), seeds.end(), [](uint32_t s) { return s >= 1000; }) >= 5;
    }));
    reader.pause(true);
    EXPECT_EQ(encoder.datagramsSent(), 4 * encoder.framesSent());
    EXPECT_EQ(reader.wrong(), 0u);
    const auto seeds = reader.seeds();
    EXPECT_TRUE(std::is_sorted(seeds.begin(), seeds.end()));
}

// The receiver acknowledges a frame once it is received and waits for the
// reader (its buffer is free for the next), not only once the reader gave it
// back; with the reader still holding that one, the next is acknowledged
// when it takes the reader's place. Acknowledging at give-back only would
// leave the sender idle while the reader reads.
TEST(UdpPacingTest, FrameIsAcknowledgedOnceReceivedAndTheNextOnceItWaits) {
    const uint16_t port = kBasePort + 113;
    vantel::StreamDecoderUDP decoder(k320x240);
    nettest::openOn(decoder, port);
    nettest::RawUdp raw;
    const auto f5 = patternFrame(k320x240, 5), f6 = patternFrame(k320x240, 6);
    for (const auto& d : nettest::frameDatagrams(5, k320x240, f5)) raw.sendTo(port, d);
    const auto ack5 = raw.receive();
    ASSERT_TRUE(ack5);
    EXPECT_EQ(ack5->bytes, std::vector<uint8_t>{5});
    ASSERT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));

    for (const auto& d : nettest::frameDatagrams(6, k320x240, f6)) raw.sendTo(port, d);
    // Frame 6 fills the second buffer; the reader still has 5 to take.
    EXPECT_FALSE(raw.receive(std::chrono::milliseconds(200)));
    nettest::expectFrame(decoder, f5);
    const auto ack6 = raw.receive();
    ASSERT_TRUE(ack6);
    EXPECT_EQ(ack6->bytes, std::vector<uint8_t>{6});
    nettest::expectFrame(decoder, f6);
    EXPECT_FALSE(raw.receiveNow());
}

// The kernel's cap on what an unprivileged process may ask for.
int kernelMax(const char* name) {
    std::ifstream in(std::string("/proc/sys/net/core/") + name);
    int value = 0;
    in >> value;
    return value;
}

int expectedGrant(uint64_t asked, const char* maxName) {
    // Root may go past the cap.
    if (::geteuid() == 0) return int(asked);
    return int(std::min<uint64_t>(asked, uint64_t(kernelMax(maxName))));
}

// Buffers left at the 2 MB of old, or not grown for a 1920x1080 frame, or a
// grant misreported, show here.
TEST(UdpPacingTest, SocketBuffersHoldAFrameOrTheKernelsMaximum) {
    const uint16_t port = kBasePort + 112;
    const zepVideoInfo hd{1920, 1080, 1, 0};
    const uint64_t wire = vantel::frameWireBytes(1920 * 1080 * 3);
    ASSERT_EQ(wire, 1920u * 1080u * 3u + 98u * 19u);
    vantel::StreamDecoderUDP decoder(hd);
    nettest::openOn(decoder, port);
    EXPECT_EQ(decoder.receiveBufferAsked(), vantel::kUdpSocketBufferBytes);
    EXPECT_EQ(decoder.receiveBufferBytes(),
              expectedGrant(vantel::kUdpSocketBufferBytes, "rmem_max"));

    vantel::StreamEncoderUDP encoder(hd);
    encoder.setDestAddress("127.0.0.1", port);
    const auto frame = patternFrame(hd, 1);
    encoder.encode(frame.data());
    EXPECT_EQ(encoder.sendBufferBytes(), expectedGrant(wire, "wmem_max"));
    // The receiver grows its buffer once a frame of that size comes in.
    EXPECT_TRUE(waitUntil([&] {
        encoder.encode(frame.data());
        return decoder.receiveBufferAsked() == int(wire);
    }));
    EXPECT_EQ(decoder.receiveBufferBytes(), expectedGrant(wire, "rmem_max"));
}

}  // namespace
