// vantelsrc and vantelsink in real pipelines: frames travel byte for byte in
// every format over every transport, the source follows format changes and
// turns bottom-up frames upright, outlives its senders, lets go of its block
// or socket when stopped, and the sink refuses impossible settings with a
// message on the bus.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "GstTestSupport.h"
#include "SharedBlocks.h"
#include "UniqueFd.h"
#include "WaitUntil.h"
#include "vantel.hpp"

using namespace gsttest;

namespace {

const char* protocolName(int protocol) {
    switch (protocol) {
    case ZEP_PROTOCOL_UDP: return "udp";
    case ZEP_PROTOCOL_TCP: return "tcp";
    default: return "memory";
    }
}

std::string sourceDescription(int protocol, unsigned short port) {
    return std::string("vantelsrc protocol=") + protocolName(protocol) +
           " port=" + std::to_string(port) +
           " ! appsink name=out sync=false max-buffers=2 drop=true";
}

// ---------------------------------------------------------------------------
// videotestsrc ! vantelsink into vantelsrc ! appsink

struct RoundTripCase {
    const char* format;
    int protocol;
    int width, height;  // odd widths give GStreamer padded rows
    unsigned short port;
};

std::string caseName(const testing::TestParamInfo<RoundTripCase>& info) {
    return std::string(info.param.format) + "_" + protocolName(info.param.protocol) + "_" +
           std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// A format announced wrongly, rows padded or flipped on the way, a
// transport that mixes bytes, or buffers without rising time stamps fail
// here.
TEST_P(RoundTripTest, FramesArriveByteForByte) {
    const RoundTripCase c = GetParam();
    const Frame expected = referencePicture(c.format, c.width, c.height);
    ASSERT_EQ(expected.format, c.format);

    Pipeline receiver(sourceDescription(c.protocol, c.port));
    ASSERT_TRUE(receiver.play());
    Pipeline sender(
        std::string("videotestsrc is-live=true pattern=colors ! video/x-raw,format=") + c.format +
        ",width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height) +
        ",framerate=30/1 ! vantelsink host=127.0.0.1 protocol=" + protocolName(c.protocol) +
        " port=" + std::to_string(c.port));
    ASSERT_TRUE(sender.play());

    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    for (int i = 0; i < 3; ++i) {
        const Frame got = frameOf(receiver.pull());
        ASSERT_EQ(got.format, c.format) << "frame " << i;
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        EXPECT_TRUE(got.rows == expected.rows) << "frame " << i;
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(got.pts)) << "frame " << i;
        if (GST_CLOCK_TIME_IS_VALID(lastPts)) {
            EXPECT_GT(got.pts, lastPts) << "frame " << i;
        }
        lastPts = got.pts;
    }
    EXPECT_TRUE(sender.noError());
    EXPECT_TRUE(receiver.noError());
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndProtocols, RoundTripTest,
    testing::Values(RoundTripCase{"RGB", ZEP_PROTOCOL_MEMORY, 45, 31, kBlockBase + 1},
                    RoundTripCase{"BGRx", ZEP_PROTOCOL_MEMORY, 45, 31, kBlockBase + 2},
                    RoundTripCase{"RGB16", ZEP_PROTOCOL_MEMORY, 45, 31, kBlockBase + 3},
                    RoundTripCase{"GRAY8", ZEP_PROTOCOL_MEMORY, 45, 31, kBlockBase + 4},
                    RoundTripCase{"RGB", ZEP_PROTOCOL_UDP, 321, 241, kNetBase + 1},
                    RoundTripCase{"BGRx", ZEP_PROTOCOL_UDP, 45, 31, kNetBase + 2},
                    RoundTripCase{"RGB16", ZEP_PROTOCOL_UDP, 45, 31, kNetBase + 3},
                    RoundTripCase{"GRAY8", ZEP_PROTOCOL_UDP, 45, 31, kNetBase + 4},
                    RoundTripCase{"RGB", ZEP_PROTOCOL_TCP, 321, 241, kNetBase + 5},
                    RoundTripCase{"BGRx", ZEP_PROTOCOL_TCP, 45, 31, kNetBase + 6},
                    RoundTripCase{"RGB16", ZEP_PROTOCOL_TCP, 45, 31, kNetBase + 7},
                    RoundTripCase{"GRAY8", ZEP_PROTOCOL_TCP, 45, 31, kNetBase + 8}),
    caseName);

// ---------------------------------------------------------------------------
// A sender on the library's interface that changes format, with bottom-up
// frames among them.

struct SentFormat {
    zepVideoInfo info;
    const char* gstFormat;
};

// Byte (x, y, k) of a frame of this format: distinct per row, so a flip shows.
std::vector<uint8_t> patternFrame(const zepVideoInfo& f) {
    const int bpp = f.depth == 0 ? 2 : f.depth == 1 ? 3 : f.depth == 2 ? 4 : 1;
    std::vector<uint8_t> bytes(size_t(f.width) * size_t(f.height) * size_t(bpp));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width * bpp; ++x)
            bytes[size_t(y) * size_t(f.width * bpp) + size_t(x)] =
                uint8_t(x * 7 + y * 31 + f.depth * 50);
    return bytes;
}

std::vector<uint8_t> flipRows(const std::vector<uint8_t>& rows, int height) {
    const size_t rowBytes = rows.size() / size_t(height);
    std::vector<uint8_t> out;
    for (int y = height - 1; y >= 0; --y)
        out.insert(out.end(), rows.begin() + long(size_t(y) * rowBytes),
                   rows.begin() + long(size_t(y + 1) * rowBytes));
    return out;
}

// Sends formats[step] again and again from its own thread (handles belong to
// their thread) until step moves on; a new encoder per format, as Tamber does.
class FormatSender {
public:
    FormatSender(int protocol, unsigned short port, std::vector<SentFormat> formats)
        : m_formats(std::move(formats)), m_thread([=, this] { run(protocol, port); }) {}
    ~FormatSender() {
        m_quit = true;
        m_thread.join();
    }
    std::atomic<size_t> step{0};

private:
    void run(int protocol, unsigned short port) {
        size_t current = m_formats.size();
        vantel::Encoder encoder;
        std::vector<uint8_t> frame;
        while (!m_quit) {
            const size_t want = step;
            if (want >= m_formats.size()) break;
            if (want != current) {
                encoder.reset();
                const zepVideoInfo info = m_formats[want].info;
                encoder = vantel::Encoder::create(zepStreamProtocol(protocol), info);
                zepSetDestAddress(encoder.get(), "127.0.0.1", port);
                frame = patternFrame(info);
                current = want;
            }
            zepEncode(encoder.get(), frame.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<SentFormat> m_formats;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

class FormatChangeTest : public testing::TestWithParam<std::pair<int, unsigned short>> {};

// Caps that stay those of the first format, a frame handed out under the
// wrong caps, or bottom-up rows (tag 2) not turned upright fail here.
TEST_P(FormatChangeTest, SourceRenegotiatesAndTurnsBottomUpFramesUpright) {
    const auto [protocol, port] = GetParam();
    // The network header carries no orientation tag, so only the shared block
    // can bring bottom-up frames.
    const int32_t bottomUp = protocol == ZEP_PROTOCOL_MEMORY ? 2 : 0;
    const std::vector<SentFormat> formats = {
        {{64, 48, 1, bottomUp}, "RGB"},
        {{33, 17, 3, 0}, "GRAY8"},
        {{40, 30, 2, bottomUp}, "BGRx"},
        {{21, 11, 0, 0}, "RGB16"},
    };
    Pipeline receiver(sourceDescription(protocol, port));
    ASSERT_TRUE(receiver.play());
    FormatSender sender(protocol, port, formats);
    for (size_t i = 0; i < formats.size(); ++i) {
        const zepVideoInfo& f = formats[i].info;
        sender.step = i;
        const Frame got = pullFrame(receiver, formats[i].gstFormat, f.width, f.height);
        ASSERT_EQ(got.format, formats[i].gstFormat) << "format " << i;
        const std::vector<uint8_t> sent = patternFrame(f);
        EXPECT_TRUE(got.rows == (f.orientation == 2 ? flipRows(sent, f.height) : sent))
            << "format " << i;
    }
    EXPECT_TRUE(receiver.noError());
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, FormatChangeTest,
    testing::Values(std::make_pair(int(ZEP_PROTOCOL_MEMORY), (unsigned short)(kBlockBase + 10)),
                    std::make_pair(int(ZEP_PROTOCOL_UDP), (unsigned short)(kNetBase + 10))),
    [](const auto& info) { return std::string(protocolName(info.param.first)); });

// ---------------------------------------------------------------------------
// Senders that come and go.

// vantel-send's grey test pattern: byte (x, y) = x + y + 4 index, after the
// 4 bytes of the index.
bool isSendPattern(const Frame& f) {
    if (f.format != "GRAY8" || f.rows.size() < 4) return false;
    uint32_t index = 0;
    std::memcpy(&index, f.rows.data(), 4);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const size_t i = size_t(y) * size_t(f.width) + size_t(x);
            if (i >= 4 && f.rows[i] != uint8_t((x + y + int(index) * 4) & 0xFF)) return false;
        }
    return true;
}

testsupport::Child startSender(const std::string& protocol, unsigned short port, int width,
                               int height, int depth) {
    return testsupport::Child({VANTEL_SEND_PATH, "--protocol", protocol, "--host", "127.0.0.1",
                               "--port", std::to_string(port), "--width", std::to_string(width),
                               "--height", std::to_string(height), "--depth", std::to_string(depth),
                               "--fps", "100"});
}

class SenderDiesTest : public testing::TestWithParam<std::pair<const char*, unsigned short>> {};

// A source that gives up, stops the pipeline or stays on the dead sender's
// block when its sender is killed fails here.
TEST_P(SenderDiesTest, SourceWaitsAndResumesWithTheNextSender) {
    const auto [protocol, port] = GetParam();
    Pipeline receiver(std::string("vantelsrc protocol=") + protocol +
                      " port=" + std::to_string(port) +
                      " ! appsink name=out sync=false max-buffers=2 drop=true");
    ASSERT_TRUE(receiver.play());
    {
        testsupport::Child first = startSender(protocol, port, 64, 48, 3);
        ASSERT_TRUE(first.started());
        EXPECT_TRUE(isSendPattern(pullFrame(receiver, "GRAY8", 64, 48)));
        first.signal(SIGKILL);
        first.wait();
    }
    testsupport::Child second = startSender(protocol, port, 32, 24, 3);
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(isSendPattern(pullFrame(receiver, "GRAY8", 32, 24)));
    EXPECT_TRUE(receiver.noError());
    second.signal(SIGTERM);  // removes its block
    second.wait();
}

INSTANTIATE_TEST_SUITE_P(Protocols, SenderDiesTest,
                         testing::Values(std::make_pair("memory",
                                                        (unsigned short)(kBlockBase + 20)),
                                         std::make_pair("udp", (unsigned short)(kNetBase + 20))),
                         [](const auto& info) { return std::string(info.param.first); });

// The reader count of a shared block (offset 40 of its header).
int readerCount(unsigned short port) {
    std::ifstream in(testsupport::blockPath(port), std::ios::binary);
    char bytes[44] = {};
    if (!in.read(bytes, sizeof bytes)) return -1;
    int32_t count;
    std::memcpy(&count, bytes + 40, 4);
    return count;
}

bool udpPortFree(unsigned short port) {
    const tamber::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A source that keeps its block or socket after the pipeline stopped, or
// cannot start again on it, fails here.
TEST(StopStartTest, StoppedSourceLetsGoOfItsBlockAndStartsAgain) {
    const unsigned short port = kBlockBase + 30;
    testsupport::Child sender = startSender("memory", port, 64, 48, 3);
    ASSERT_TRUE(sender.started());
    Pipeline receiver(sourceDescription(ZEP_PROTOCOL_MEMORY, port));
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(receiver.play());
        EXPECT_TRUE(isSendPattern(pullFrame(receiver, "GRAY8", 64, 48))) << "run " << run;
        EXPECT_EQ(readerCount(port), 1) << "run " << run;
        receiver.stop();
        EXPECT_EQ(readerCount(port), 0) << "run " << run;  // at once, not eventually
    }
    sender.signal(SIGTERM);  // removes its block
    sender.wait();
}

TEST(StopStartTest, StoppedSourceFreesItsUdpPortAndStartsAgain) {
    const unsigned short port = kNetBase + 30;
    testsupport::Child sender = startSender("udp", port, 64, 48, 3);
    ASSERT_TRUE(sender.started());
    Pipeline receiver(sourceDescription(ZEP_PROTOCOL_UDP, port));
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(receiver.play());
        EXPECT_TRUE(isSendPattern(pullFrame(receiver, "GRAY8", 64, 48))) << "run " << run;
        EXPECT_FALSE(udpPortFree(port)) << "run " << run;
        receiver.stop();
        EXPECT_TRUE(udpPortFree(port)) << "run " << run;
    }
}

// ---------------------------------------------------------------------------
// Impossible settings.

struct SettingCase {
    const char* name;
    const char* pipeline;
    const char* message;  // part of the error text on the bus
};

class SettingsTest : public testing::TestWithParam<SettingCase> {};

// An element that runs quietly with a setting it cannot honour (dropping
// every frame, or using another port than asked) fails here.
TEST_P(SettingsTest, ImpossibleSettingPostsAnErrorOnTheBus) {
    const SettingCase c = GetParam();
    Pipeline p(c.pipeline);
    ASSERT_TRUE(p.ok());
    p.play();
    const std::string error = p.error();
    EXPECT_NE(error.find(c.message), std::string::npos) << "error: \"" << error << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    testing::Values(
        SettingCase{"HostDoesNotResolve",
                    "videotestsrc ! vantelsink protocol=udp host=no-such-host.invalid port=46150",
                    "does not resolve"},
        SettingCase{"EmptyHost", "videotestsrc ! vantelsink protocol=tcp host=\"\" port=46151",
                    "does not resolve"},
        SettingCase{"SinkPortTooLarge", "videotestsrc ! vantelsink protocol=udp port=70000",
                    "out of range"},
        SettingCase{"SinkPortNegative", "videotestsrc ! vantelsink port=-1", "out of range"},
        SettingCase{"SinkNetworkPortZero", "videotestsrc ! vantelsink protocol=udp port=0",
                    "Port 0"},
        SettingCase{"SourcePortTooLarge", "vantelsrc port=65536 ! fakesink", "out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
