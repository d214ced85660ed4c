/*
 * Builds test frames and their wire bytes, and plays the remote peer over plain loopback sockets.
 * Receiving and accepting first pass through one poll-based wait that turns a deadline into a
 * bounded block, while connecting and sending have no deadline. The wire builders get headers and
 * datagram cuts from vantel's own functions and layer on each other: a TCP frame is a prefix plus
 * bytes, a frame's datagrams are spans wrapped one by one. Sizes announced in a header are taken
 * as given, so tests can also build messages that contradict themselves.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "StreamPacketHeader.h"
#include "VideoInfo.h"

namespace nettest {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> patternFrame(const zepVideoInfo& f, uint32_t seed) {
    std::vector<uint8_t> bytes(vantel::frameByteSize(f));
    // Multiplying by a large odd constant starts neighbouring seeds far apart; the unsigned
    // arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after very short
        // periods.
        bytes[i] = uint8_t(x >> 24);
    }
    // Written last, over the generated bytes and in host byte order, which is how seedOf reads it
    // back. A frame under 4 bytes carries no seed and must not be passed to seedOf.
    if (bytes.size() >= 4) std::memcpy(bytes.data(), &seed, 4);
    return bytes;
}

uint32_t seedOf(const uint8_t* frame) {
    uint32_t seed;
    std::memcpy(&seed, frame, 4);
    return seed;
}

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

namespace {

// True means a read will not wait, which covers end of stream and socket errors as well as data,
// so callers must still check what the read returns. The end is a fixed time point, so retries
// after a signal do not extend the wait.
bool waitReadable(int fd, Clock::time_point end) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // A negative timeout would make poll wait forever. A remainder below 1 ms truncates to 0
        // and still gets one immediate check.
        if (left < 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

RawUdp::RawUdp(uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    if (m_fd.get() < 0) throw std::runtime_error("udp socket");
    // Room for a burst of datagrams to queue before the test reads them; the kernel may grant
    // less.
    const int size = 4 << 20;
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = loopbackAddress(port);
    if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("udp bind");
    // With port 0 the kernel picks the port at bind, so the real number has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

void RawUdp::sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in a = loopbackAddress(port);
    ::sendto(m_fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
             sizeof a);
}

std::optional<Datagram> RawUdp::receive(std::chrono::milliseconds deadline) const {
    if (!waitReadable(m_fd.get(), Clock::now() + deadline)) return std::nullopt;
    return receiveNow();
}

std::optional<Datagram> RawUdp::receiveNow() const {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<uint8_t> buffer(70000);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // Only a negative result means nothing was received; 0 is a valid empty datagram.
    if (n < 0) return std::nullopt;
    buffer.resize(size_t(n));
    return Datagram{std::move(buffer), ntohs(from.sin_port)};
}

RawTcpListener::RawTcpListener(uint16_t port, int receiveBufferBytes)
    : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (m_fd.get() < 0) throw std::runtime_error("tcp socket");
    // Lets a test bind its fixed port again while connections of an earlier run linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set on the listener so accepted connections start with it.
    if (receiveBufferBytes > 0)
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                     sizeof receiveBufferBytes);
    const sockaddr_in a = loopbackAddress(port);
    if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("tcp bind");
    if (::listen(m_fd.get(), 4) != 0) throw std::runtime_error("tcp listen");
}

Fd RawTcpListener::accept(std::chrono::milliseconds deadline) const {
    if (!waitReadable(m_fd.get(), Clock::now() + deadline)) return Fd();
    return Fd(::accept(m_fd.get(), nullptr, nullptr));
}

Fd tcpConnect(uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in a = loopbackAddress(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Fd();
    return fd;
}

bool sendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process instead of returning an error.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    return sendAll(fd, bytes.data(), bytes.size());
}

std::vector<uint8_t> readExactly(int fd, size_t size, std::chrono::milliseconds deadline) {
    std::vector<uint8_t> out(size);
    size_t got = 0;
    // One deadline covers the whole read, however many pieces the bytes arrive in.
    const auto end = Clock::now() + deadline;
    while (got < size) {
        if (!waitReadable(fd, end)) break;
        const ssize_t n = ::recv(fd, out.data() + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    // Drops the unfilled tail, so a short read shows in the size and not as trailing zeros.
    out.resize(got);
    return out;
}

bool waitForClose(int fd, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    uint8_t sink[65536];
    for (;;) {
        if (!waitReadable(fd, end)) return false;
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        // End of stream is reported only after the data queued before it has been read, hence the
        // draining loop.
        if (n == 0) return true;
        // A reset also counts as closed: a peer that closes with unread data may send one instead
        // of an orderly end.
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
}

std::vector<uint8_t> datagramBytes(uint8_t frameId, const zepVideoInfo& f, uint32_t frameSize,
                                   const uint8_t* payload, size_t payloadSize,
                                   uint8_t compression) {
    // frameSize goes only into the header and is independent of payloadSize: 8 payload bytes can
    // claim to belong to a frame of 230401.
    const auto h = vantel::makePacketHeader(frameId, f, compression, frameSize);
    std::vector<uint8_t> out(payloadSize + vantel::kPacketOverhead);
    vantel::writeDatagram(h, payload, payloadSize, out.data());
    return out;
}

std::vector<uint8_t> tcpPrefixBytes(uint8_t frameId, const zepVideoInfo& f, uint32_t frameSize) {
    const auto prefix =
        vantel::makeTcpFramePrefix(vantel::makePacketHeader(frameId, f, 0, frameSize));
    return std::vector<uint8_t>(prefix.begin(), prefix.end());
}

std::vector<uint8_t> tcpFrameBytes(uint8_t frameId, const zepVideoInfo& f,
                                   const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out = tcpPrefixBytes(frameId, f, uint32_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

std::vector<std::vector<uint8_t>> frameDatagrams(uint8_t frameId, const zepVideoInfo& f,
                                                 const std::vector<uint8_t>& frame) {
    std::vector<std::vector<uint8_t>> out;
    const uint32_t size = uint32_t(frame.size());
    // A 320x240 frame of depth 1 has 230400 bytes and gives 4 datagrams, each repeating the full
    // frame size in its header.
    for (uint32_t k = 0; k < vantel::datagramCount(size); ++k) {
        const vantel::DatagramSpan s = vantel::datagramSpan(size, k);
        out.push_back(datagramBytes(frameId, f, size, frame.data() + s.offset, s.length));
    }
    return out;
}

}  // namespace nettest
