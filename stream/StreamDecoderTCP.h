#pragma once
// Receives frames sent by StreamEncoderTCP. It listens on its port (IPv4,
// every local address), accepts the encoder's connection and reads the
// framing (TcpFrameReader) asynchronously on the network worker, straight
// into a frame buffer. A complete frame waits for the reader, who reads it
// in place, while the worker reads on into the second buffer (never the one
// the reader looks at); with both full, reading pauses. Giving the frame
// back sends its frameId (one byte) on the connection it came from. The reader's
// polls never block: a peer that stalls or disconnects mid-frame only leaves
// the poll answering false.
//
// One connection is read at a time; the newest accepted one replaces the one
// before (a sender reconnects only after giving its old connection up, and a
// half-open old one must not lock the new one out). A header that fails the
// checks of TcpFrameReader drops the connection. An accept that fails (no
// descriptor left) is armed again at the reader's next poll, not at once.
// Opening, polls, port changes and the handler gate: NetworkDecoder.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

#include "NetworkDecoder.h"
#include "TcpFrameReader.h"

namespace vantel {

class StreamDecoderTCP : public NetworkDecoder {
public:
    explicit StreamDecoderTCP(const zepVideoInfo& outFormat);
    ~StreamDecoderTCP() override;

    // For tests: the number of connections accepted so far, and of accepts
    // that failed.
    uint32_t acceptedConnections() const { return m_accepted.load(); }
    uint32_t failedAccepts() const { return m_failedAccepts.load(); }

protected:
    void openLocked(uint16_t port) override;
    void closeLocked() override;
    uint8_t* waitingFrame(uint32_t& size) override;
    void releaseLocked() override;
    void retryLocked() override;

private:
    // Under the gate's mutex.
    void startAccept();
    void startRead();
    void dropConnection();
    void sendAck(uint8_t id);
    // Worker thread, under the gate's mutex, generation checked.
    void onAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket peer);
    void onRead(uint64_t connection, const boost::system::error_code& error, size_t length);

    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_connection;
    TcpFrameReader m_reader;
    uint64_t m_connectionId = 0;       // names m_connection
    uint64_t m_frameConnectionId = 0;  // where the waiting frame came from
    bool m_readArmed = false;          // a read of m_connection is pending
    std::atomic<uint32_t> m_accepted{0};
    std::atomic<uint32_t> m_failedAccepts{0};
};

}  // namespace vantel
