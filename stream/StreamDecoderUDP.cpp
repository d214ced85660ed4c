#include "StreamDecoderUDP.h"

#include <boost/asio/buffer.hpp>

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
    m_assembler.reset();
    m_complete = false;
    m_open = false;
    m_boundPort = 0;
}

void StreamDecoderUDP::startReceive() {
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

void StreamDecoderUDP::onDatagram(const boost::system::error_code& error, size_t length) {
    if (error == boost::asio::error::operation_aborted ||
        error == boost::asio::error::bad_descriptor)
        return;
    if (!error) {
        FrameAssembler::Outcome out;
        try {
            out = m_assembler.addDatagram(m_gate->buffer.data(), length, *this);
        } catch (...) {
            // No memory for the frame: drop it, keep receiving.
            m_assembler.reset();
        }
        for (uint8_t i = 0; i < out.ackCount; ++i) sendAck(out.acks[i]);
        if (out.complete) {
            // No receive stays armed: the frame is the reader's until
            // unlockFrame.
            m_complete.store(true, std::memory_order_release);
            return;
        }
    }
    startReceive();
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
    if (!m_complete.load(std::memory_order_acquire)) return;
    sendAck(m_assembler.currentId());
    m_assembler.release();
    m_complete.store(false, std::memory_order_release);
    startReceive();
}

std::unique_ptr<StreamDecoder> makeDecoderUDP(const zepVideoInfo& outFormat) {
    return std::make_unique<StreamDecoderUDP>(outFormat);
}

}  // namespace vantel
