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
// checks of TcpFrameReader drops the connection. Port changes, bind failures
// and the handler gate work as in StreamDecoderUDP.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

#include "FormatSink.h"
#include "StreamDecoder.h"
#include "StreamThread.h"
#include "TcpFrameReader.h"

namespace vantel {

class StreamDecoderTCP : public StreamDecoder, private FormatSink {
public:
    explicit StreamDecoderTCP(const zepVideoInfo& outFormat);
    ~StreamDecoderTCP() override;

    bool hasNewFrame() override;
    bool waitForNewFrame(uint32_t timeoutMs) override;

    // For tests: the listening port (0 while closed) and the number of
    // connections accepted so far.
    uint16_t boundPort() const { return m_boundPort.load(); }
    uint32_t acceptedConnections() const { return m_accepted.load(); }

protected:
    uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) override;
    void unlockFrame() override;

private:
    struct Gate {
        std::mutex mutex;
        uint64_t generation = 0;
    };

    bool formatNeedsAdopting(const zepVideoInfo& format, uint32_t compression,
                             uint8_t reserved) override {
        return needsRecvFormat(format, compression, reserved);
    }
    void adoptFormat(const zepVideoInfo& format, uint32_t compression,
                     uint8_t reserved) override {
        setRecvFormat(format, compression, reserved);
    }
    bool canStoreFrames() override { return isFormatKnown(); }

    // Reader's thread.
    bool needsOpen() const;
    bool open();
    void close();
    // Under the gate's mutex.
    void closeLocked();
    void startAccept();
    void startRead();
    void dropConnection();
    void sendAck(uint8_t id);
    // Worker thread, under the gate's mutex, generation checked.
    void onAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket peer);
    void onRead(uint64_t connection, const boost::system::error_code& error, size_t length);

    StreamThread m_worker;  // first: the sockets below live on its io_context
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_connection;
    std::shared_ptr<Gate> m_gate;
    TcpFrameReader m_reader;
    uint64_t m_connectionId = 0;       // under the gate: names m_connection
    uint64_t m_frameConnectionId = 0;  // under the gate: where the waiting frame came from
    bool m_readArmed = false;          // under the gate: a read of m_connection is pending
    std::atomic<bool> m_complete{false};
    std::atomic<uint16_t> m_boundPort{0};
    std::atomic<uint32_t> m_accepted{0};
    bool m_open = false;  // reader's thread only
    bool m_held = false;  // reader's thread only
};

}  // namespace vantel
