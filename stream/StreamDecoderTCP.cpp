#include "StreamDecoderTCP.h"

#include <boost/asio/buffer.hpp>

namespace vantel {

using boost::asio::ip::tcp;

StreamDecoderTCP::StreamDecoderTCP(const zepVideoInfo& outFormat)
    : NetworkDecoder(outFormat),
      m_acceptor(m_worker.ioContext()),
      m_connection(m_worker.ioContext()) {}

StreamDecoderTCP::~StreamDecoderTCP() { shutDown(); }

void StreamDecoderTCP::openLocked(uint16_t port) {
    m_acceptor.open(tcp::v4());
    // A restarted receiver must get its port back while connections of the
    // previous one linger in TIME_WAIT.
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(tcp::endpoint(tcp::v4(), port));
    m_acceptor.listen();
    setBoundPort(m_acceptor.local_endpoint().port());
    startAccept();
}

void StreamDecoderTCP::closeLocked() {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_connection.close(ignored);
    m_readArmed = false;
    m_reader.clear();
}

void StreamDecoderTCP::startAccept() {
    m_acceptor.async_accept(gated([this](const boost::system::error_code& error, tcp::socket peer) {
        onAccept(error, std::move(peer));
    }));
}

void StreamDecoderTCP::onAccept(const boost::system::error_code& error, tcp::socket peer) {
    // (An accept cancelled by closing never gets here: every close moves the
    // gate's generation on first.)
    if (error) {
        // Out of descriptors or memory: an accept armed now would fail
        // again at once (the descriptor is taken before the queue is even
        // looked at), over and over on the worker. The reader's next poll
        // arms it again; a peer waiting meanwhile stays queued.
        ++m_failedAccepts;
        retryAtNextPoll();
        return;
    }
    // The old connection's read, if armed, finds another id. A frame
    // waiting for the reader stays; one in progress goes.
    dropConnection();
    m_connection = std::move(peer);
    ++m_accepted;
    boost::system::error_code ignored;
    // Acknowledgements never wait for a peer that does not read them.
    m_connection.non_blocking(true, ignored);
    startRead();
    startAccept();
}

void StreamDecoderTCP::retryLocked() { startAccept(); }

void StreamDecoderTCP::startRead() {
    if (m_readArmed || !m_connection.is_open() || m_reader.wanted() == 0) return;
    m_readArmed = true;
    const uint64_t connection = m_connectionId;
    m_connection.async_read_some(
        boost::asio::buffer(m_reader.writePtr(), m_reader.wanted()),
        gated([this, connection](const boost::system::error_code& error, size_t length) {
            onRead(connection, error, length);
        }));
}

void StreamDecoderTCP::dropConnection() {
    boost::system::error_code ignored;
    m_connection.close(ignored);
    ++m_connectionId;
    m_readArmed = false;
    m_reader.reset();
}

void StreamDecoderTCP::sendAck(uint8_t id) {
    boost::system::error_code ignored;
    m_connection.send(boost::asio::buffer(&id, 1), 0, ignored);
}

void StreamDecoderTCP::onRead(uint64_t connection, const boost::system::error_code& error,
                              size_t length) {
    if (connection != m_connectionId) return;
    m_readArmed = false;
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
    case TcpFrameReader::Event::More: break;
    case TcpFrameReader::Event::Discarded: sendAck(m_reader.discardedId()); break;
    case TcpFrameReader::Event::Waiting:
        m_frameConnectionId = connection;
        publish(true);
        break;
    case TcpFrameReader::Event::Broken: dropConnection(); return;
    }
    // Reading goes on into the second buffer while the reader has the
    // first; it pauses only when both are full.
    startRead();
}

uint8_t* StreamDecoderTCP::waitingFrame(uint32_t& size) {
    size = m_reader.frameSize();
    return m_reader.frame();
}

void StreamDecoderTCP::releaseLocked() {
    // The id means something only to the sender of that connection.
    if (m_frameConnectionId == m_connectionId && m_connection.is_open())
        sendAck(m_reader.frameId());
    try {
        m_reader.release(*this);
    } catch (...) {
        // No memory for the next frame: the stream cannot stay in step.
        dropConnection();
    }
    // A frame completed meanwhile (always on the current connection: a new
    // connection drops the frame in progress) waits now.
    m_frameConnectionId = m_connectionId;
    publish(m_reader.hasFrame());
    startRead();
}

}  // namespace vantel
