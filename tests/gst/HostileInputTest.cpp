// The hostile shared blocks and network inputs of the library's own tests
// (the committed fuzz corpora) reach a running vantelsrc: it must not crash
// or stop, and must take the next honest sender's frames.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "GstTestSupport.h"
#include "SharedBlocks.h"
#include "UniqueFd.h"
#include "WaitUntil.h"
#include "vantel.hpp"

using namespace gsttest;

namespace {

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::filesystem::path> corpus(const char* dir, const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A block written by a peer that holds the sender's liveness mark (an
// advisory lock on its first byte), as a living sender does.
class FakeBlockSender {
public:
    FakeBlockSender(unsigned short port, const std::vector<uint8_t>& bytes) : m_port(port) {
        testsupport::removeBlock(port);
        m_fd.reset(::open(testsupport::blockPath(port).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!m_fd || ::ftruncate(m_fd.get(), off_t(bytes.size())) != 0) return;
        if (!bytes.empty() &&
            ::pwrite(m_fd.get(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            return;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        m_ok = ::fcntl(m_fd.get(), F_OFD_SETLK, &fl) == 0;
    }
    ~FakeBlockSender() {
        m_fd.reset();
        testsupport::removeBlock(m_port);
    }
    bool ok() const { return m_ok; }

private:
    unsigned short m_port;
    tamber::UniqueFd m_fd;
    bool m_ok = false;
};

// An honest 16x8 grey frame sent again and again from its own thread.
class HonestSender {
public:
    HonestSender(zepStreamProtocol protocol, unsigned short port)
        : m_thread([=, this] {
              const vantel::Encoder e = vantel::Encoder::create(protocol, {16, 8, 3, 0});
              zepSetDestAddress(e.get(), "127.0.0.1", port);
              std::vector<uint8_t> frame(16 * 8);
              for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 3 + 1);
              while (!m_quit) {
                  zepEncode(e.get(), frame.data());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~HonestSender() {
        m_quit = true;
        m_thread.join();
    }
    static bool isHonest(const Frame& f) {
        if (f.rows.size() != 16 * 8) return false;
        for (size_t i = 0; i < f.rows.size(); ++i)
            if (f.rows[i] != uint8_t(i * 3 + 1)) return false;
        return true;
    }

private:
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Time for the source to poll the hostile input a good many times; nothing
// is measured.
void exposure() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// A source that reads outside a hostile block, hangs on it or stays stuck on
// it after its fake sender went away fails here (under the sanitizers too).
TEST(HostileInputTest, HostileBlocksDoNotStopTheSource) {
    const unsigned short port = kBlockBase + 40;
    Pipeline receiver("vantelsrc port=" + std::to_string(port) +
                      " ! appsink name=out sync=false max-buffers=2 drop=true");
    ASSERT_TRUE(receiver.play());
    const auto files = corpus(VANTEL_BLOCK_CORPUS, "block_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        {
            FakeBlockSender fake(port, readBytes(file));
            ASSERT_TRUE(fake.ok()) << file;
            exposure();
        }
        HonestSender honest(ZEP_PROTOCOL_MEMORY, port);
        EXPECT_TRUE(HonestSender::isHonest(pullFrame(receiver, "GRAY8", 16, 8))) << file;
        EXPECT_TRUE(receiver.noError()) << file;
    }
}

// Empty when it does not connect.
tamber::UniqueFd socketTo(int type, unsigned short port) {
    tamber::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd.reset();
    return fd;
}

// True once something listens on the UDP port (the source bound it).
bool udpBound(unsigned short port) {
    const tamber::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
}

// The datagram corpus format: byte 0 chooses the parser (bit 0: TCP stream);
// datagrams follow as a 2-byte little-endian word (low 14 bits: length) and
// that many bytes; a stream is the rest of the file.
void sendCorpusFile(const std::vector<uint8_t>& bytes, unsigned short udpPort,
                    unsigned short tcpPort) {
    if (bytes.empty()) return;
    if (bytes[0] & 1) {
        tamber::UniqueFd fd;
        testsupport::waitUntil([&] { return bool(fd = socketTo(SOCK_STREAM, tcpPort)); });
        if (!fd) return;
        size_t at = 1;
        while (at < bytes.size()) {
            const ssize_t k = ::send(fd.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (k <= 0) break;
            at += size_t(k);
        }
        exposure();
        return;
    }
    tamber::UniqueFd fd = socketTo(SOCK_DGRAM, udpPort);
    size_t at = 1;
    while (at + 2 <= bytes.size()) {
        const size_t length =
            std::min<size_t>((bytes[at] | (bytes[at + 1] << 8)) & 0x3FFF, bytes.size() - at - 2);
        at += 2;
        ::send(fd.get(), bytes.data() + at, length, 0);
        at += length;
    }
    fd.reset();
    exposure();
}

// Malformed, interleaved, oversized and refused datagrams and TCP streams.
TEST(HostileInputTest, HostileDatagramsAndStreamsDoNotStopTheSource) {
    const unsigned short udpPort = kNetBase + 40, tcpPort = kNetBase + 41;
    Pipeline udp("vantelsrc protocol=udp port=" + std::to_string(udpPort) +
                 " ! appsink name=out sync=false max-buffers=2 drop=true");
    Pipeline tcp("vantelsrc protocol=tcp port=" + std::to_string(tcpPort) +
                 " ! appsink name=out sync=false max-buffers=2 drop=true");
    ASSERT_TRUE(udp.play());
    ASSERT_TRUE(tcp.play());
    ASSERT_TRUE(testsupport::waitUntil([&] { return udpBound(udpPort); }));
    const auto files = corpus(VANTEL_NET_CORPUS, "");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) sendCorpusFile(readBytes(file), udpPort, tcpPort);
    for (auto [pipeline, protocol, port] : {std::tuple{&udp, ZEP_PROTOCOL_UDP, udpPort},
                                            std::tuple{&tcp, ZEP_PROTOCOL_TCP, tcpPort}}) {
        HonestSender honest(protocol, port);
        EXPECT_TRUE(HonestSender::isHonest(pullFrame(*pipeline, "GRAY8", 16, 8))) << protocol;
        EXPECT_TRUE(pipeline->noError()) << protocol;
    }
}

}  // namespace
