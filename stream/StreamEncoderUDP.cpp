#include "StreamEncoderUDP.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <thread>

#include "SocketBuffer.h"

namespace vantel {

using boost::asio::ip::udp;

StreamEncoderUDP::StreamEncoderUDP(const zepVideoInfo& srcFormat)
    : StreamEncoder(srcFormat), m_socket(m_worker.ioContext()) {}

StreamEncoderUDP::~StreamEncoderUDP() { close(); }

void StreamEncoderUDP::close() {
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

bool StreamEncoderUDP::open(uint32_t size) {
    if (m_socket.is_open()) return true;
    m_frameCounter = 0;
    m_lastAck = 0;
    m_roundTrip = {};
    m_forcedInARow = 0;
    setGap({});
    try {
        udp::resolver resolver(m_worker.ioContext());
        const auto results =
            resolver.resolve(host(), std::to_string(port()), udp::resolver::address_configured);
        boost::system::error_code ec = boost::asio::error::host_not_found;
        for (const auto& entry : results) {
            if (!ec) break;
            close();
            m_socket.connect(entry.endpoint(), ec);
        }
        if (ec) {
            close();
            return false;
        }
        m_sendBufferBytes =
            sizeSocketBuffer(m_socket.native_handle(), SocketBufferKind::Send,
                             std::max<uint64_t>(kUdpSocketBufferBytes, frameWireBytes(size)));
        m_header = makePacketHeader(0, destFormat(), compression(), size);
        // A frame whose size the header cannot state (width or height above
        // 65535) or that no receiver takes is not sent at all.
        m_headerAcceptable = isAcceptableHeader(m_header);
        return true;
    } catch (...) {
        close();
        return false;
    }
}

void StreamEncoderUDP::readAcks() {
    const int fd = m_socket.native_handle();
    for (int i = 0; i < 256; ++i) {
        uint8_t ack = 0;
        const ssize_t n = ::recv(fd, &ack, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // (An error, such as a refusal reported for an earlier datagram, is
        // cleared by reading it.)
        if (n != 1) continue;
        // Only an id sent since the last acknowledgement moves pacing on; a
        // late or stray byte must not move it back.
        const uint8_t window = uint8_t(m_frameCounter - m_lastAck);
        const uint8_t ahead = uint8_t(ack - m_lastAck);
        if (ahead == 0 && m_forcedInARow > 0) {
            // The frame given up on, abandoned by a receiver that is still
            // there: not one that stopped reading.
            m_forcedInARow = 0;
            continue;
        }
        if (ahead == 0 || ahead >= window) continue;
        m_lastAck = ack;
        m_forcedInARow = 0;
        setGap(m_gap - m_gap / 4);
        const Clock::duration sample = Clock::now() - m_sentAt[ack];
        m_roundTrip = m_roundTrip == Clock::duration{} ? sample : (7 * m_roundTrip + sample) / 8;
    }
}

bool StreamEncoderUDP::awaitWindow(Clock::time_point deadline) {
    // Asleep in the poll, not awake: a sender spinning for its
    // acknowledgement takes the core the receiver needs to send it.
    pollfd p{m_socket.native_handle(), POLLIN, 0};
    while (!windowOpen()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
        if (::ppoll(&p, 1, &wait, nullptr) < 0 && errno != EINTR) return false;
        readAcks();
    }
    return true;
}

StreamEncoderUDP::Clock::duration StreamEncoderUDP::stallLimit() const {
    const long long fixed = m_fixedStallLimitMs.load(std::memory_order_relaxed);
    if (fixed > 0) return std::chrono::milliseconds(fixed);
    if (m_roundTrip == Clock::duration{}) return kUnmeasuredStallLimit;
    return std::clamp<Clock::duration>(4 * m_roundTrip, kMinStallLimit, kMaxStallLimit);
}

bool StreamEncoderUDP::mayGo() {
    readAcks();
    if (windowOpen()) return true;
    // Wait for the receiver to give the frame in flight back, but no longer
    // than one stall limit (at most kMaxAckWait), and not past the point
    // where a frame is forced out: each force without an acknowledgement
    // doubles that point.
    const Clock::duration limit = stallLimit();
    const Clock::duration probe =
        std::min<Clock::duration>(limit * (1LL << std::min(m_forcedInARow, 16)),
                                  std::max<Clock::duration>(limit, kMaxProbeInterval));
    const Clock::time_point forceAt = m_lastSent + probe;
    const long long fixedWait = m_fixedAckWaitMs.load(std::memory_order_relaxed);
    const Clock::duration wait = fixedWait > 0
                                     ? Clock::duration(std::chrono::milliseconds(fixedWait))
                                     : std::min<Clock::duration>(limit, kMaxAckWait);
    if (awaitWindow(std::min(forceAt, Clock::now() + wait))) return true;
    if (Clock::now() < forceAt) return false;
    // No acknowledgement for too long: the frame in flight was lost and will
    // never be acknowledged. Resume from this frame.
    m_lastAck = uint8_t(m_frameCounter - 1);
    ++m_forcedInARow;
    setGap(std::clamp<Clock::duration>(2 * m_gap, kMinGap, kMaxGap));
    return true;
}

void StreamEncoderUDP::setGap(Clock::duration gap) {
    m_gap = gap < kMinGap / 2 ? Clock::duration{} : gap;
}

void StreamEncoderUDP::keepGap(Clock::time_point start, uint32_t k) const {
    if (m_gap == Clock::duration{}) return;
    const Clock::time_point due = start + k * m_gap;
    // Sleeping costs tens of microseconds of wake-up: only long waits sleep.
    for (auto left = due - Clock::now(); left > Clock::duration::zero();
         left = due - Clock::now()) {
        if (left > std::chrono::microseconds(200))
            std::this_thread::sleep_for(left - std::chrono::microseconds(100));
        else
            std::this_thread::yield();
    }
}

bool StreamEncoderUDP::sendDatagrams(const uint8_t* header, const uint8_t* data, uint32_t size) {
    static constexpr std::array<uint8_t, kPacketTrailerSize> kTrailer{};
    const int fd = m_socket.native_handle();
    const uint32_t count = datagramCount(size);
    const Clock::time_point start = Clock::now();
    // Unspaced, the datagrams go kBatch to a system call; spaced, one each.
    const uint32_t batch = m_gap == Clock::duration{} ? kBatch : 1;
    std::array<iovec, 3 * kBatch> parts;
    std::array<mmsghdr, kBatch> messages;
    for (uint32_t first = 0; first < count; first += batch) {
        const uint32_t n = std::min(batch, count - first);
        for (uint32_t i = 0; i < n; ++i) {
            const DatagramSpan span = datagramSpan(size, first + i);
            iovec* part = &parts[3 * i];
            part[0] = {const_cast<uint8_t*>(header), kPacketHeaderSize};
            part[1] = {const_cast<uint8_t*>(data + span.offset), span.length};
            part[2] = {const_cast<uint8_t*>(kTrailer.data()), kTrailer.size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = part;
            messages[i].msg_hdr.msg_iovlen = 3;
        }
        keepGap(start, first);
        for (uint32_t done = 0; done < n;) {
            const int sent = ::sendmmsg(fd, &messages[done], n - done, 0);
            if (sent > 0) {
                done += uint32_t(sent);
                m_datagramsSent += uint64_t(sent);
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // (A socket that stays full gives the frame up.)
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, kSendWaitMs) == 0) return false;
            } else if (!(sent < 0 && errno == EINTR)) {
                return false;
            }
        }
    }
    return true;
}

void StreamEncoderUDP::sendFrame(const uint8_t* data, uint32_t size) {
    if (takeChangeFlags()) close();
    if (!open(size) || !m_headerAcceptable || size != m_header.frameSize) return;
    if (!mayGo()) {
        ++m_framesDropped;
        return;
    }

    m_header.frameId = m_frameCounter;
    std::array<uint8_t, kPacketHeaderSize> header;
    writePacketHeader(m_header, header.data());
    if (!sendDatagrams(header.data(), data, size)) {
        // The rest of the frame is dropped; the next frame reopens.
        close();
        return;
    }
    ++m_framesSent;
    m_lastSent = Clock::now();
    m_sentAt[m_frameCounter] = m_lastSent;
    ++m_frameCounter;
}

}  // namespace vantel
