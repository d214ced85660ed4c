#include "StreamDecoderTCP.h"

#include <boost/asio/buffer.hpp>

#include "StreamFactory.h"

namespace vantel {

using boost::asio::ip::tcp;

StreamDecoderTCP::StreamDecoderTCP(const zepVideoInfo& outFormat)
    : StreamDecoder(outFormat),
      m_acceptor(m_worker.ioContext()),
      m_connection(m_worker.ioContext()),
      m_gate(std::make_shared<Gate>()) {}

StreamDecoderTCP::~StreamDecoderTCP() {
    std::lock_guard lock(m_gate->mutex);
    closeLocked();
}

bool StreamDecoderTCP::needsOpen() const {
    return !m_open || (hasAddressChanged() && !m_held);
}

bool StreamDecoderTCP::open() {
    if (!isAddressSet()) return false;
    if (takeAddressChanged()) close();
    if (m_open) return true;
    std::lock_guard lock(m_gate->mutex);
    try {
        m_acceptor.open(tcp::v4());
        // A restarted receiver must get its port back while connections of
        // the previous one linger in TIME_WAIT.
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(tcp::endpoint(tcp::v4(), port()));
        m_acceptor.listen();
        m_boundPort = m_acceptor.local_endpoint().port();
        m_open = true;
        startAccept();
    } catch (...) {
        // Port in use or no socket: closed again, the next poll retries.
        closeLocked();
    }
    return false;
}

void StreamDecoderTCP::close() {
    std::lock_guard lock(m_gate->mutex);
    closeLocked();
}

void StreamDecoderTCP::closeLocked() {
    // Handlers armed before this point find another generation and leave.
    ++m_gate->generation;
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_connection.close(ignored);
    m_reader.reset();
    m_complete = false;
    m_open = false;
    m_boundPort = 0;
}

void StreamDecoderTCP::startAccept() {
    std::shared_ptr<Gate> gate = m_gate;
    const uint64_t generation = gate->generation;
    m_acceptor.async_accept([this, gate, generation](const boost::system::error_code& error,
                                                     tcp::socket peer) {
        // Checked before anything of the decoder is touched: it may be
        // closed, reopened or gone.
        std::lock_guard lock(gate->mutex);
        if (generation == gate->generation) onAccept(error, std::move(peer));
    });
}

void StreamDecoderTCP::onAccept(const boost::system::error_code& error, tcp::socket peer) {
    if (error == boost::asio::error::operation_aborted ||
        error == boost::asio::error::bad_descriptor)
        return;
    if (!error) {
        boost::system::error_code ignored;
        m_connection.close(ignored);  // its read, if armed, finds another id
        m_connection = std::move(peer);
        ++m_connectionId;
        ++m_accepted;
        // Acknowledgements never wait for a peer that does not read them.
        m_connection.non_blocking(true, ignored);
        // A waiting frame stays the reader's; reading starts when it is
        // given back.
        if (!m_complete.load(std::memory_order_acquire)) {
            m_reader.reset();
            startRead();
        }
    }
    startAccept();
}

void StreamDecoderTCP::startRead() {
    std::shared_ptr<Gate> gate = m_gate;
    const uint64_t generation = gate->generation;
    const uint64_t connection = m_connectionId;
    m_connection.async_read_some(
        boost::asio::buffer(m_reader.writePtr(), m_reader.wanted()),
        [this, gate, generation, connection](const boost::system::error_code& error,
                                             size_t length) {
            std::lock_guard lock(gate->mutex);
            if (generation == gate->generation) onRead(connection, error, length);
        });
}

void StreamDecoderTCP::dropConnection() {
    boost::system::error_code ignored;
    m_connection.close(ignored);
    ++m_connectionId;
    m_reader.reset();
}

void StreamDecoderTCP::sendAck(uint8_t id) {
    boost::system::error_code ignored;
    m_connection.send(boost::asio::buffer(&id, 1), 0, ignored);
}

void StreamDecoderTCP::onRead(uint64_t connection, const boost::system::error_code& error,
                              size_t length) {
    if (connection != m_connectionId) return;
    if (error) {
        // End of stream, reset, or cancelled: the partial frame goes with
        // the connection; the next accepted one carries on.
        dropConnection();
        return;
    }
    TcpFrameReader::Event event;
    try {
        event = m_reader.advance(length, *this);
    } catch (...) {
        // No memory for the frame: the stream cannot stay in step.
        event = TcpFrameReader::Event::Broken;
    }
    switch (event) {
        case TcpFrameReader::Event::More: startRead(); break;
        case TcpFrameReader::Event::Discarded:
            sendAck(m_reader.frameId());
            startRead();
            break;
        case TcpFrameReader::Event::Complete:
            m_frameConnectionId = connection;
            m_complete.store(true, std::memory_order_release);
            break;
        case TcpFrameReader::Event::Broken: dropConnection(); break;
    }
}

bool StreamDecoderTCP::hasNewFrame() {
    if (needsOpen() && !open()) return false;
    return m_complete.load(std::memory_order_acquire);
}

bool StreamDecoderTCP::waitForNewFrame(uint32_t) { return hasNewFrame(); }

uint8_t* StreamDecoderTCP::lockFrame(uint32_t, uint32_t& size) {
    size = 0;
    if (needsOpen() && !open()) return nullptr;
    if (!m_complete.load(std::memory_order_acquire)) return nullptr;
    m_held = true;
    size = m_reader.frameSize();
    return m_reader.frame();
}

void StreamDecoderTCP::unlockFrame() {
    std::lock_guard lock(m_gate->mutex);
    m_held = false;
    if (!m_complete.load(std::memory_order_acquire)) return;
    const bool sameConnection = m_frameConnectionId == m_connectionId && m_connection.is_open();
    // The id means something only to the sender of that connection.
    if (sameConnection) sendAck(m_reader.frameId());
    m_reader.release();
    m_complete.store(false, std::memory_order_release);
    if (m_connection.is_open()) startRead();
}

std::unique_ptr<StreamDecoder> makeDecoderTCP(const zepVideoInfo& outFormat) {
    return std::make_unique<StreamDecoderTCP>(outFormat);
}

}  // namespace vantel
