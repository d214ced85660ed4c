#include "StreamEncoderTCP.h"

#include <boost/asio/buffer.hpp>
#include <string>

namespace vantel {

using boost::asio::ip::tcp;

StreamEncoderTCP::StreamEncoderTCP(const zepVideoInfo& srcFormat)
    : StreamEncoder(srcFormat), m_socket(m_worker.ioContext()) {}

StreamEncoderTCP::~StreamEncoderTCP() { close(); }

void StreamEncoderTCP::close() {
    std::lock_guard lock(m_gate->mutex());
    m_gate->close();
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

bool StreamEncoderTCP::open() {
    if (m_socket.is_open()) return true;
    try {
        tcp::resolver resolver(m_worker.ioContext());
        const auto results =
            resolver.resolve(host(), std::to_string(port()), tcp::resolver::address_configured);
        bool connected = false;
        for (const auto& entry : results) {
            close();
            const tcp::endpoint endpoint = entry.endpoint();
            m_socket.open(endpoint.protocol());
            m_socket.non_blocking(true);
            if (connectWithin(m_socket.native_handle(), endpoint.data(), socklen_t(endpoint.size()),
                              kConnectLimit)) {
                connected = true;
                break;
            }
        }
        if (!connected) {
            close();
            return false;
        }
        m_lastAck = m_frameCounter;
        m_broken = false;
        std::lock_guard lock(m_gate->mutex());
        startAckRead();
        return true;
    } catch (...) {
        close();
        return false;
    }
}

void StreamEncoderTCP::startAckRead() {
    m_socket.async_read_some(
        boost::asio::buffer(*m_ackBuffer),
        HandlerGate::guard(m_gate,
                           [this, buffer = m_ackBuffer](const boost::system::error_code& error,
                                                        size_t length) { onAck(error, length); }));
}

void StreamEncoderTCP::onAck(const boost::system::error_code& error, size_t length) {
    if (error || length == 0) {
        // Closed or reset by the peer. The caller's thread may be sending on
        // the socket right now; it closes the socket at its next frame.
        m_broken = true;
        return;
    }
    // Several bytes may have queued up; the last one is the newest.
    m_lastAck.store((*m_ackBuffer)[length - 1]);
    startAckRead();
}

void StreamEncoderTCP::sendFrame(const uint8_t* data, uint32_t size) {
    if (takeChangeFlags()) {
        close();
        m_header = makePacketHeader(0, destFormat(), compression(), size);
    }
    // A frame whose size the header cannot state (width or height above
    // 65535) or that no receiver takes is not sent at all.
    if (size != m_header.frameSize || !isAcceptableHeader(m_header)) return;
    if (m_broken) close();
    if (!open()) return;
    if (uint8_t(m_frameCounter - m_lastAck.load()) > 2) return;

    m_header.frameId = m_frameCounter;
    m_prefix = makeTcpFramePrefix(m_header);
    iovec parts[2] = {{m_prefix.data(), m_prefix.size()}, {const_cast<uint8_t*>(data), size}};
    const SendLimits limits{
        std::chrono::milliseconds(m_stallLimitMs.load(std::memory_order_relaxed)),
        std::chrono::milliseconds(m_totalLimitMs.load(std::memory_order_relaxed))};
    if (!sendAllWithin(m_socket.native_handle(), parts, limits)) {
        // Part of the frame may be on the stream: the receiver could never
        // find the next header, so the connection goes too.
        close();
    }
    ++m_frameCounter;
}

}  // namespace vantel
