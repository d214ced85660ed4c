// vantel-send and vantel-recv as separate processes over UDP and TCP on
// loopback: frames travel between programs, and the picture saved is exactly
// one the sender drew.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Child.h"
#include "NetTestSupport.h"
#include "TempDir.h"
#include "files.h"

namespace {

struct ToolCase {
    const char* protocol;
    uint16_t port;
};

class NetworkToolsTest : public testing::TestWithParam<ToolCase> {};

// The sender's test pattern for 8-bit grey: byte (x, y) is x + y + 4 index,
// except the first 4 bytes, which hold the index.
bool isPatternFrame(const std::vector<uint8_t>& pixels, int w, int h) {
    if (pixels.size() != size_t(w) * size_t(h)) return false;
    uint32_t index = 0;
    for (int i = 0; i < 4; ++i) index |= uint32_t(pixels[size_t(i)]) << (8 * i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (i >= 4 && pixels[i] != uint8_t((x + y + int(index) * 4) & 0xFF)) return false;
        }
    return true;
}

// A protocol the tools cannot select, or a transport that loses or mixes
// bytes between processes, fails here.
TEST_P(NetworkToolsTest, FramesTravelFromVantelSendToVantelRecv) {
    const ToolCase c = GetParam();
    const std::string port = std::to_string(c.port);
    const testsupport::TempDir dir("vantel-net-tools");
    const std::string picture = (dir / "frame.pgm").string();
    testsupport::Child recv({VANTEL_RECV_PATH, "--protocol", c.protocol, "--port", port, "--frames",
                             "5", "--output", picture, "--timeout", "60"});
    ASSERT_TRUE(recv.started());
    testsupport::Child send({VANTEL_SEND_PATH, "--protocol", c.protocol, "--host", "127.0.0.1",
                             "--port", port, "--width", "64", "--height", "48", "--depth", "3",
                             "--fps", "100"});
    ASSERT_TRUE(send.started());
    ASSERT_TRUE(nettest::waitUntil([&] { return recv.hasEnded(); }, std::chrono::seconds(90)));
    EXPECT_EQ(recv.lastStatus(), 0);
    send.signal(SIGTERM);
    EXPECT_EQ(send.wait(), 0);

    const std::string file = testsupport::readFile(picture);
    const std::string header = "P5\n64 48\n255\n";
    ASSERT_GT(file.size(), header.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + long(header.size())), header);
    EXPECT_TRUE(isPatternFrame(std::vector<uint8_t>(file.begin() + long(header.size()), file.end()),
                               64, 48));
}

INSTANTIATE_TEST_SUITE_P(Protocols, NetworkToolsTest,
                         testing::Values(ToolCase{"udp", nettest::kBasePort + 60},
                                         ToolCase{"tcp", nettest::kBasePort + 61}),
                         [](const auto& info) { return std::string(info.param.protocol); });

}  // namespace
