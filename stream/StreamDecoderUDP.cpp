#include "StreamDecoderUDP.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <cstring>

#include "SocketBuffer.h"

namespace vantel {

using boost::asio::ip::udp;

StreamDecoderUDP::StreamDecoderUDP(const zepVideoInfo& outFormat)
    : NetworkDecoder(outFormat), m_socket(m_worker.ioContext()) {}

StreamDecoderUDP::~StreamDecoderUDP() { shutDown(); }

void StreamDecoderUDP::openLocked(uint16_t port) {
    m_socket.open(udp::v4());
    m_socket.bind(udp::endpoint(udp::v4(), port));
    m_receiveBufferAsked = kUdpSocketBufferBytes;
    m_receiveBufferBytes = sizeSocketBuffer(m_socket.native_handle(), SocketBufferKind::Receive,
                                            kUdpSocketBufferBytes);
    // Receives outside the reactor and acknowledgements never wait.
    m_socket.non_blocking(true);
    setBoundPort(m_socket.local_endpoint().port());
    startReceive();
}

void StreamDecoderUDP::closeLocked() {
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_receiveArmed = false;
    m_assembler.reset();
    m_receiveBufferAsked = 0;
    m_receiveBufferBytes = 0;
    m_lastFrameWire = 0;
}

void StreamDecoderUDP::startReceive() {
    if (m_receiveArmed || !isOpen() || !m_assembler.wantsMore()) return;
    m_receiveArmed = true;
    // The landing stays alive with the receive: the decoder may be gone
    // before it completes.
    m_socket.async_receive_from(
        boost::asio::buffer(m_landing->buffer), m_landing->sender,
        gated([this, landing = m_landing](const boost::system::error_code& error, size_t length) {
            onDatagram(error, length);
        }));
}

void StreamDecoderUDP::sendAck(uint8_t id) {
    boost::system::error_code ignored;
    m_socket.send_to(boost::asio::buffer(&id, 1), m_landing->sender, 0, ignored);
}

void StreamDecoderUDP::sendAcks(const FrameAssembler::Outcome& out) {
    for (uint8_t i = 0; i < out.ackCount; ++i) sendAck(out.acks[i]);
    if (!out.frameWaiting) return;
    // The reader is told at once, not when the drain this came in ends: it
    // may read the frame while the next one arrives.
    publish(true);
    // The frame now waiting for the reader is received: the buffer it came
    // in is free for the next, which the sender may send now.
    sendAck(m_assembler.frameId());
}

void StreamDecoderUDP::takeDatagram(size_t length) {
    try {
        sendAcks(m_assembler.addDatagram(m_landing->buffer.data(), length, *this));
    } catch (...) {
        // No memory for the frame: drop it, keep receiving.
        m_assembler.reset();
    }
}

void StreamDecoderUDP::onDatagram(const boost::system::error_code& error, size_t length) {
    m_receiveArmed = false;
    // (A receive cancelled by closing never gets here: every close moves the
    // gate's generation on first.)
    if (!error) takeDatagram(length);
    drain();
    publish(m_assembler.hasFrame());
    startReceive();
}

void StreamDecoderUDP::drain() {
    // The datagrams of a frame come in a burst that can outgrow the socket's
    // buffer: take those already waiting at once (the socket does not
    // block), rather than one reactor round each, and those that follow
    // closely: the rest of a frame, or the next one, which the sender sends
    // as soon as the acknowledgement of this one reaches it.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    for (int taken = 0; taken < kDrainLimit && m_assembler.wantsMore();) {
        fitReceiveBuffer();
        if (receiveInPlace()) {
            ++taken;
            last = Clock::now();
            continue;
        }
        if (holdsWholeFrame() || Clock::now() - last > kSpinLimit) break;
    }
}

bool StreamDecoderUDP::holdsWholeFrame() {
    if (const uint32_t size = m_assembler.fillingFrameSize())
        m_lastFrameWire = frameWireBytes(size);
    return m_lastFrameWire != 0 && uint64_t(m_receiveBufferBytes.load()) >= m_lastFrameWire;
}

void StreamDecoderUDP::fitReceiveBuffer() {
    const int wanted = int(
        std::min<uint64_t>(frameWireBytes(m_assembler.fillingFrameSize()), kMaxSocketBufferBytes));
    if (wanted <= m_receiveBufferAsked.load()) return;
    m_receiveBufferAsked = wanted;
    m_receiveBufferBytes =
        sizeSocketBuffer(m_socket.native_handle(), SocketBufferKind::Receive, uint64_t(wanted));
}

bool StreamDecoderUDP::receiveInPlace() {
    // Header to the landing buffer, payload straight to where it belongs in
    // the frame, anything beyond (a datagram of another frame) after the
    // header in the landing buffer.
    uint8_t* buffer = m_landing->buffer.data();
    size_t room = 0;
    uint8_t* slot = m_assembler.payloadSlot(room);
    const std::array<boost::asio::mutable_buffer, 3> parts{
        boost::asio::buffer(buffer, kPacketHeaderSize), boost::asio::buffer(slot, room),
        boost::asio::buffer(buffer + kPacketHeaderSize,
                            m_landing->buffer.size() - kPacketHeaderSize)};
    boost::system::error_code ec;
    const size_t n = m_socket.receive_from(parts, m_landing->sender, 0, ec);
    if (ec) return false;
    FrameAssembler::Outcome out{};
    if (m_assembler.addPlaced(buffer, n, *this, out)) {
        sendAcks(out);
        return true;
    }
    // Not the continuation of this frame: put the datagram together in the
    // landing buffer and take it the ordinary way.
    const size_t body = n > kPacketHeaderSize ? n - kPacketHeaderSize : 0;
    const size_t placed = std::min(body, room);
    std::memmove(buffer + kPacketHeaderSize + placed, buffer + kPacketHeaderSize, body - placed);
    if (placed) std::memcpy(buffer + kPacketHeaderSize, slot, placed);
    takeDatagram(n);
    return true;
}

uint8_t* StreamDecoderUDP::waitingFrame(uint32_t& size) {
    size = m_assembler.frameSize();
    return m_assembler.frame();
}

void StreamDecoderUDP::releaseLocked() {
    try {
        sendAcks(m_assembler.release(*this));
    } catch (...) {
        m_assembler.reset();
    }
    fitReceiveBuffer();
    publish(m_assembler.hasFrame());
    startReceive();
}

}  // namespace vantel
