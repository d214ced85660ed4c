/*
 * Measures how many bytes per second a bare socket loop moves over loopback, once for UDP
 * datagrams and once for a TCP stream. In both measurements a second thread sends frames in a loop
 * while the calling thread receives until a deadline, then sets a shared stop flag, joins the
 * sender and divides the bytes received by the nominal duration. The sockets are set up before the
 * sender starts, and setup failures are thrown as std::runtime_error.
 */
#include "RawLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "SocketBuffer.h"
#include "StreamPacketHeader.h"

namespace netbench {

namespace {

using Clock = std::chrono::steady_clock;
using nettest::Fd;
using nettest::loopbackAddress;

// A socket of the given type; throws when none can be had.
Fd makeSocket(int type) {
    Fd fd(::socket(AF_INET, type, 0));
    if (fd.get() < 0) throw std::runtime_error("socket");
    return fd;
}

// The buffers the transport asks for a frame of frameBytes, granted as the
// transport's are.
void setBuffers(int fd, size_t frameBytes) {
    // The fixed size acts as a lower bound, so small frames still get that much and only a frame
    // whose wire size exceeds it asks for more.
    const uint64_t bytes = std::max<uint64_t>(vantel::kUdpSocketBufferBytes,
                                              vantel::frameWireBytes(uint32_t(frameBytes)));
    vantel::sizeSocketBuffer(fd, vantel::SocketBufferKind::Receive, bytes);
    vantel::sizeSocketBuffer(fd, vantel::SocketBufferKind::Send, bytes);
}

// A timeout and a poll error both give false, so callers simply go round their loop and check the
// deadline again.
bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

RawRate rawUdpRate(uint16_t port, size_t datagramBytes, size_t frameBytes, size_t frames,
                   std::chrono::milliseconds duration) {
    const Fd rx = makeSocket(SOCK_DGRAM), tx = makeSocket(SOCK_DGRAM);
    setBuffers(rx.get(), frameBytes);
    setBuffers(tx.get(), frameBytes);
    const sockaddr_in a = loopbackAddress(port);
    if (::bind(rx.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind");
    if (::connect(tx.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect");

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        std::vector<std::vector<uint8_t>> source(frames, std::vector<uint8_t>(frameBytes, 0x5A));
        for (size_t f = 0; !stop; f = (f + 1) % frames) {
            for (size_t at = 0; at < frameBytes && !stop; at += datagramBytes) {
                // The last datagram carries the remainder: a 6220800-byte frame in 64000-byte
                // datagrams makes 97 full ones and one of 12800.
                const size_t n = std::min(datagramBytes, frameBytes - at);
                // A failed send is neither counted nor retried; the loop moves on to the next
                // datagram.
                if (::send(tx.get(), source[f].data() + at, n, 0) > 0) sent += n;
            }
        }
    });
    std::vector<uint8_t> buffer(65536), frame(frameBytes);
    uint64_t received = 0;
    size_t offset = 0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        if (!readable(rx.get(), 10)) continue;
        const ssize_t n = ::recv(rx.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) continue;
        // Clipped at the end of the frame, because after a lost datagram offset no longer matches
        // the sender's position and a full payload could run past the buffer.
        const size_t payload = std::min(size_t(n), frame.size() - offset);
        std::memcpy(frame.data() + offset, buffer.data(), payload);
        offset = (offset + payload) % frame.size();
        received += size_t(n);
    }
    stop = true;
    sender.join();
    const double seconds = std::chrono::duration<double>(duration).count();
    // Read after the join, so sent is final; the test avoids dividing by zero when nothing went
    // out.
    return {double(received) / seconds, sent ? double(received) / double(sent) : 0};
}

RawRate rawTcpRate(uint16_t port, size_t frameBytes, size_t frames,
                   std::chrono::milliseconds duration) {
    const nettest::RawTcpListener listener(port);
    const Fd tx = nettest::tcpConnect(port);
    if (tx.get() < 0) throw std::runtime_error("connect");
    const Fd rx = listener.accept();
    if (rx.get() < 0) throw std::runtime_error("accept");

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::vector<std::vector<uint8_t>> source(frames, std::vector<uint8_t>(frameBytes, 0x5A));
        for (size_t k = 0; !stop; k = (k + 1) % frames) {
            const auto& f = source[k];
            size_t done = 0;
            while (done < f.size() && !stop) {
                // MSG_NOSIGNAL turns a send on the shut-down connection into an error return;
                // otherwise SIGPIPE would end the process.
                const ssize_t n = ::send(tx.get(), f.data() + done, f.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += size_t(n);
            }
        }
    });
    std::vector<uint8_t> frame(frameBytes);
    uint64_t received = 0;
    size_t offset = 0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        if (!readable(rx.get(), 10)) continue;
        // Received straight into place, and never past the frame's end, so offset wraps to 0
        // exactly when a frame is full.
        const ssize_t n = ::recv(rx.get(), frame.data() + offset, frame.size() - offset, 0);
        // On a stream, 0 means the peer has closed, so there is nothing more to wait for.
        if (n <= 0) break;
        offset = (offset + size_t(n)) % frame.size();
        received += size_t(n);
    }
    // Set before the shutdowns and the join, since the sender loops until it sees the flag or a
    // send fails.
    stop = true;
    // Wakes a sender blocked on full buffers.
    ::shutdown(tx.get(), SHUT_RDWR);
    ::shutdown(rx.get(), SHUT_RDWR);
    sender.join();
    const double seconds = std::chrono::duration<double>(duration).count();
    return {double(received) / seconds, 1.0};
}

}  // namespace netbench
