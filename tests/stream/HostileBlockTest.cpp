// A block written by a faulty or hostile peer that holds the sender mark (so
// it counts as alive): whatever its header says, the receiver reports no
// frame unless the header agrees with the mapping, and never reads outside
// it. Run under AddressSanitizer in the sanitizer build.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "ShmTestSupport.h"
#include "UniqueFd.h"
#include "vantel.h"

using namespace shmtest;

namespace {

constexpr unsigned short kPort = kBasePort + 200;  // this file: 40200..40249

// A fake sender: writes the block file and holds the sender's liveness mark.
class FakeSender {
public:
    FakeSender(unsigned short port, const std::vector<uint8_t>& bytes) : m_port(port) {
        removeBlock(port);
        m_fd.reset(::open(blockPath(port).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!m_fd) return;
        if (::ftruncate(m_fd.get(), off_t(bytes.size())) != 0) return;
        if (!bytes.empty() &&
            ::pwrite(m_fd.get(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            return;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        m_ok = ::fcntl(m_fd.get(), F_OFD_SETLK, &fl) == 0;
    }
    ~FakeSender() {
        m_fd.reset();
        removeBlock(m_port);
    }
    bool ok() const { return m_ok; }

private:
    unsigned short m_port;
    tamber::UniqueFd m_fd;
    bool m_ok = false;
};

struct Header {
    uint32_t lock = 0;
    int32_t width = 8, height = 4, depth = 1, orientation = 0;
    uint32_t frameSize = 96;
    uint16_t slotCount = 2;
    uint8_t compression = 0, reserved = 0;
    uint32_t writeIndex = 1, readIndex = 0, writerCount = 1, readerCount = 0;
};
static_assert(sizeof(Header) == 44);

// A block whose slot 0 holds a frame, sized size bytes (the honest size is
// 2 x 96 + 60 = 252).
std::vector<uint8_t> block(const Header& h, size_t size = 252) {
    std::vector<uint8_t> b(size, 0x77);
    if (size > 0) std::memcpy(b.data(), &h, std::min(size, sizeof h));
    if (size > 46) b[44] = 1, b[45] = 0;
    if (size > 52 + 96 + 2) b[52 + 96] = 0, b[52 + 96 + 1] = 0;
    return b;
}

// Polls and locks a few times; true when any frame came out.
bool receivesAnything(unsigned short port, bool adaptive) {
    zepVideoInfo want{8, 4, 1, 0};
    void* d = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &want);
    zepSetSourceAddress(d, port);
    zepSetAdaptiveBuffer(d, adaptive);
    bool got = false;
    for (int i = 0; i < 3; ++i) {
        zepHasNewFrame(d);
        const uint8_t* p = zepLockReadBuffer(d, 0);
        if (p) {
            got = true;
            volatile uint8_t sink = 0;
            const size_t n = size_t(zepGetRecvWidth(d)) * zepGetRecvHeight(d) * 4;
            for (size_t k = 0; k < std::min<size_t>(n, 96); ++k) sink = sink + p[k];
        }
        zepUnlockReadBuffer(d);
    }
    zepDeleteDecoder(d);
    return got;
}

struct Case {
    const char* name;
    std::function<void(Header&)> change;
    size_t size;
    bool deliverable;
};

// Each lie in the header, alone, must cost the receiver its frame and
// nothing else; the honest block (first row) shows the check is not blind.
TEST(HostileBlockTest, HeaderThatDisagreesWithTheMappingGivesNoFrame) {
    const Case cases[] = {
        {"honest block", [](Header&) {}, 252, true},
        {"lock word left set", [](Header& h) { h.lock = 0xFFFFFFFF; }, 252, true},
        {"frame size larger than the slots", [](Header& h) { h.frameSize = 4096; }, 252, false},
        {"frame size smaller than the format", [](Header& h) { h.frameSize = 95; }, 252, false},
        {"frame size and format larger than the block",
         [](Header& h) { h.width = 800, h.frameSize = 9600; }, 252, false},
        {"block larger than the layout", [](Header&) {}, 4096, false},
        {"block one byte short", [](Header&) {}, 251, false},
        {"three slots", [](Header& h) { h.slotCount = 3; }, 252, false},
        {"no slots", [](Header& h) { h.slotCount = 0; }, 252, false},
        {"read index out of range", [](Header& h) { h.readIndex = 2; }, 252, false},
        {"read index huge", [](Header& h) { h.readIndex = 0x80000000u; }, 252, false},
        {"write index out of range", [](Header& h) { h.writeIndex = 9; }, 252, false},
        {"unknown depth", [](Header& h) { h.depth = 9; }, 252, false},
        {"negative depth", [](Header& h) { h.depth = -1; }, 252, false},
        {"negative width", [](Header& h) { h.width = -8, h.height = -4; }, 252, false},
        {"zero frame", [](Header& h) { h.width = 0, h.frameSize = 0; }, 60, false},
        {"width x height wraps 32 bits",
         [](Header& h) { h.width = 65536, h.height = 65536, h.depth = 3, h.frameSize = 0; }, 60,
         false},
        {"writer gone", [](Header& h) { h.writerCount = 0; }, 252, false},
        {"block smaller than the header", [](Header&) {}, 20, false},
        {"empty block", [](Header&) {}, 0, false},
    };
    for (const auto& c : cases) {
        const unsigned short port = kPort + 1;
        Header h;
        c.change(h);
        for (bool adaptive : {false, true}) {
            FakeSender sender(port, block(h, c.size));  // fresh: a taken frame is gone
            ASSERT_TRUE(sender.ok()) << c.name;
            EXPECT_EQ(receivesAnything(port, adaptive), c.deliverable) << c.name << " " << adaptive;
        }
    }
}

// Random headers and sizes: the receiver must neither crash nor read outside
// the mapping (ASan), whatever it answers.
TEST(HostileBlockTest, RandomBlocksNeverCrashTheReceiver) {
    const unsigned short port = kPort + 2;
    std::mt19937 rng(2024);
    for (int i = 0; i < 300; ++i) {
        Header h;
        std::vector<uint8_t> raw(sizeof h);
        for (auto& b : raw) b = uint8_t(rng());
        std::memcpy(&h, raw.data(), sizeof h);
        // Keep some fields plausible half of the time so deeper checks run.
        if (i % 2) h.slotCount = 2, h.writerCount = 1, h.readerCount = 1;
        if (i % 4 == 1) h.readIndex &= 1, h.writeIndex &= 1;
        const size_t sizes[] = {0, 10, 44, 60, 252, 253, size_t(rng() % 5000)};
        FakeSender sender(port, block(h, sizes[i % 7]));
        ASSERT_TRUE(sender.ok());
        receivesAnything(port, i % 3 == 0);
    }
}

}  // namespace
