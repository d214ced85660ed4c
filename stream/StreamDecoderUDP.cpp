#include "StreamDecoderUDP.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <cstring>

#include "StreamFactory.h"

namespace vantel {

using boost::asio::ip::udp;

StreamDecoderUDP::StreamDecoderUDP(const zepVideoInfo& outFormat)
    : StreamDecoder(outFormat),
      m_socket(m_worker.ioContext()),
      m_gate(std::make_shared<Gate>()) {}

StreamDecoderUDP::~StreamDecoderUDP() {
    std::lock_guard lock(m_gate->mutex);
    closeLocked();
}

bool StreamDecoderUDP::needsOpen() const {
    return !m_open || (hasAddressChanged() && !m_held);
}

bool StreamDecoderUDP::open() {
    if (!isAddressSet()) return false;
    if (takeAddressChanged()) close();
    if (m_open) return true;
    std::lock_guard lock(m_gate->mutex);
    try {
        m_socket.open(udp::v4());
        m_socket.bind(udp::endpoint(udp::v4(), port()));
        boost::system::error_code ignored;
        m_socket.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferBytes),
                            ignored);
        // Receives outside the reactor and acknowledgements never wait.
        m_socket.non_blocking(true);
        m_boundPort = m_socket.local_endpoint().port();
        m_open = true;
        startReceive();
    } catch (...) {
        // Port in use or no socket: closed again, the next poll retries.
        closeLocked();
    }
    return false;
}

void StreamDecoderUDP::close() {
    std::lock_guard lock(m_gate->mutex);
    closeLocked();
}

void StreamDecoderUDP::closeLocked() {
    // Handlers armed before this point find another generation and leave.
    ++m_gate->generation;
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_receiveArmed = false;
    m_assembler.reset();
    m_complete = false;
    m_open = false;
    m_boundPort = 0;
}

void StreamDecoderUDP::startReceive() {
    if (m_receiveArmed || !m_open || !m_assembler.wantsMore()) return;
    m_receiveArmed = true;
    std::shared_ptr<Gate> gate = m_gate;
    const uint64_t generation = gate->generation;
    m_socket.async_receive_from(
        boost::asio::buffer(gate->buffer), gate->sender,
        [this, gate, generation](const boost::system::error_code& error, size_t length) {
            // Checked before anything of the decoder is touched: it may be
            // closed, reopened or gone.
            std::lock_guard lock(gate->mutex);
            if (generation == gate->generation) onDatagram(error, length);
        });
}

void StreamDecoderUDP::sendAck(uint8_t id) {
    boost::system::error_code ignored;
    m_socket.send_to(boost::asio::buffer(&id, 1), m_gate->sender, 0, ignored);
}

void StreamDecoderUDP::takeDatagram(size_t length) {
    try {
        sendAcks(m_assembler.addDatagram(m_gate->buffer.data(), length, *this));
    } catch (...) {
        // No memory for the frame: drop it, keep receiving.
        m_assembler.reset();
    }
}

void StreamDecoderUDP::sendAcks(const FrameAssembler::Outcome& out) {
    for (uint8_t i = 0; i < out.ackCount; ++i) sendAck(out.acks[i]);
}

void StreamDecoderUDP::publish() {
    m_complete.store(m_assembler.hasFrame(), std::memory_order_release);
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
    publish();
    startReceive();
}

bool StreamDecoderUDP::receiveInPlace() {
    // Header to the gate's buffer, payload straight to where it belongs in
    // the frame, anything beyond (a datagram of another frame) after the
    // header in the gate's buffer.
    uint8_t* buffer = m_gate->buffer.data();
    size_t room = 0;
    uint8_t* slot = m_assembler.payloadSlot(room);
    const std::array<boost::asio::mutable_buffer, 3> parts{
        boost::asio::buffer(buffer, kPacketHeaderSize), boost::asio::buffer(slot, room),
        boost::asio::buffer(buffer + kPacketHeaderSize, m_gate->buffer.size() - kPacketHeaderSize)};
    boost::system::error_code ec;
    const size_t n = m_socket.receive_from(parts, m_gate->sender, 0, ec);
    if (ec) return false;
    FrameAssembler::Outcome out{};
    if (m_assembler.addPlaced(buffer, n, *this, out)) return true;
    // Not the continuation of this frame: put the datagram together in the
    // gate's buffer and take it the ordinary way.
    const size_t body = n > kPacketHeaderSize ? n - kPacketHeaderSize : 0;
    const size_t placed = std::min(body, room);
    std::memmove(buffer + kPacketHeaderSize + placed, buffer + kPacketHeaderSize, body - placed);
    if (placed) std::memcpy(buffer + kPacketHeaderSize, slot, placed);
    takeDatagram(n);
    return true;
}

bool StreamDecoderUDP::hasNewFrame() {
    if (needsOpen() && !open()) return false;
    return m_complete.load(std::memory_order_acquire);
}

bool StreamDecoderUDP::waitForNewFrame(uint32_t) { return hasNewFrame(); }

uint8_t* StreamDecoderUDP::lockFrame(uint32_t, uint32_t& size) {
    size = 0;
    if (needsOpen() && !open()) return nullptr;
    if (!m_complete.load(std::memory_order_acquire)) return nullptr;
    m_held = true;
    size = m_assembler.frameSize();
    return m_assembler.frame();
}

void StreamDecoderUDP::unlockFrame() {
    std::lock_guard lock(m_gate->mutex);
    m_held = false;
    if (!m_assembler.hasFrame()) return;
    sendAck(m_assembler.frameId());
    try {
        sendAcks(m_assembler.release(*this));
    } catch (...) {
        m_assembler.reset();
    }
    publish();
    startReceive();
}

std::unique_ptr<StreamDecoder> makeDecoderUDP(const zepVideoInfo& outFormat) {
    return std::make_unique<StreamDecoderUDP>(outFormat);
}

}  // namespace vantel
