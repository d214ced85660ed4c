#include "StreamEncoderUDP.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <string>
#include <thread>

#include "FormatSink.h"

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
    try {
        udp::resolver resolver(m_worker.ioContext());
        const auto results = resolver.resolve(host(), std::to_string(port()),
                                              udp::resolver::address_configured);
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
        m_socket.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferBytes), ec);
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
    for (int i = 0; i < 256; ++i) {
        boost::system::error_code ec;
        if (m_socket.available(ec) == 0 || ec) return;
        uint8_t ack = 0;
        const size_t n = m_socket.receive(boost::asio::buffer(&ack, 1), 0, ec);
        if (ec || n != 1) continue;
        // Only an id sent since the last acknowledgement moves pacing on; a
        // late or stray byte must not move it back.
        const uint8_t window = uint8_t(m_frameCounter - m_lastAck);
        const uint8_t ahead = uint8_t(ack - m_lastAck);
        if (ahead == 0 || ahead >= window) continue;
        m_lastAck = ack;
        const Clock::duration sample = Clock::now() - m_sentAt[ack];
        m_roundTrip = m_roundTrip == Clock::duration{} ? sample : (7 * m_roundTrip + sample) / 8;
    }
}

StreamEncoderUDP::Clock::duration StreamEncoderUDP::stallLimit() const {
    const long long fixed = m_fixedStallLimitMs.load(std::memory_order_relaxed);
    if (fixed > 0) return std::chrono::milliseconds(fixed);
    if (m_roundTrip == Clock::duration{}) return kMaxStallLimit;
    return std::clamp<Clock::duration>(4 * m_roundTrip, kMinStallLimit, kMaxStallLimit);
}

bool StreamEncoderUDP::mayGo() {
    if (uint8_t(m_frameCounter - m_lastAck) <= 1) return true;
    if (Clock::now() - m_lastSent < stallLimit()) return false;
    // No acknowledgement for too long: the frame in flight was lost and will
    // never be acknowledged. Resume from this frame.
    m_lastAck = uint8_t(m_frameCounter - 1);
    return true;
}

void StreamEncoderUDP::sendFrame(const uint8_t* data, uint32_t size) {
    if (takeChangeFlags()) close();
    if (!open(size) || !m_headerAcceptable || size != m_header.frameSize) return;
    readAcks();
    if (!mayGo()) return;

    m_header.frameId = m_frameCounter;
    std::array<uint8_t, kPacketHeaderSize> header;
    writePacketHeader(m_header, header.data());
    static constexpr std::array<uint8_t, kPacketTrailerSize> kTrailer{};
    const uint32_t count = datagramCount(size);
    for (uint32_t k = 0; k < count; ++k) {
        // A frame larger than the receiver's socket buffer cannot arrive
        // whole in one burst; give the receiver a moment per buffer-full.
        if (k > 0 && k % kBurstDatagrams == 0) std::this_thread::sleep_for(kBurstPause);
        const DatagramSpan span = datagramSpan(size, k);
        const std::array<boost::asio::const_buffer, 3> datagram{
            boost::asio::buffer(header), boost::asio::buffer(data + span.offset, span.length),
            boost::asio::buffer(kTrailer)};
        boost::system::error_code ec;
        m_socket.send(datagram, 0, ec);
        if (ec) {
            // The rest of the frame is dropped; the next frame reopens.
            close();
            return;
        }
    }
    m_lastSent = Clock::now();
    m_sentAt[m_frameCounter] = m_lastSent;
    ++m_frameCounter;
}

}  // namespace vantel
