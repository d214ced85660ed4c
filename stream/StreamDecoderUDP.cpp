#include "StreamDecoderUDP.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <cstring>

namespace vantel {

using boost::asio::ip::udp;

StreamDecoderUDP::StreamDecoderUDP(const zepVideoInfo& outFormat)
    : NetworkDecoder(outFormat), m_socket(m_worker.ioContext()) {}

StreamDecoderUDP::~StreamDecoderUDP() { shutDown(); }

void StreamDecoderUDP::openLocked(uint16_t port) {
    m_socket.open(udp::v4());
    m_socket.bind(udp::endpoint(udp::v4(), port));
    boost::system::error_code ignored;
    m_socket.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferBytes),
                        ignored);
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
}

void StreamDecoderUDP::startReceive() {
    if (m_receiveArmed || !isOpen() || !m_assembler.wantsMore()) return;
    m_receiveArmed = true;
    std::shared_ptr<Gate> gate = handlerGate();
    const uint64_t generation = gate->generation;
    m_socket.async_receive_from(
        boost::asio::buffer(m_landing->buffer), m_landing->sender,
        [this, gate, generation, landing = m_landing](const boost::system::error_code& error,
                                                      size_t length) {
            // Checked before anything of the decoder is touched: it may be
            // closed, reopened or gone.
            std::lock_guard lock(gate->mutex);
            if (generation == gate->generation) onDatagram(error, length);
        });
}

void StreamDecoderUDP::sendAck(uint8_t id) {
    boost::system::error_code ignored;
    m_socket.send_to(boost::asio::buffer(&id, 1), m_landing->sender, 0, ignored);
}

void StreamDecoderUDP::sendAcks(const FrameAssembler::Outcome& out) {
    for (uint8_t i = 0; i < out.ackCount; ++i) sendAck(out.acks[i]);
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
    if (error == boost::asio::error::operation_aborted ||
        error == boost::asio::error::bad_descriptor)
        return;
    if (!error) takeDatagram(length);
    // The datagrams of a frame come in a burst that can outgrow the socket's
    // buffer: take those already waiting at once (the socket does not
    // block), rather than one reactor round each.
    for (int i = 0; i < kDrainLimit && m_assembler.wantsMore(); ++i) {
        if (!receiveInPlace()) break;
    }
    publish(m_assembler.hasFrame());
    startReceive();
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
    if (m_assembler.addPlaced(buffer, n, *this, out)) return true;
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
    sendAck(m_assembler.frameId());
    try {
        sendAcks(m_assembler.release(*this));
    } catch (...) {
        m_assembler.reset();
    }
    publish(m_assembler.hasFrame());
    startReceive();
}

}  // namespace vantel
