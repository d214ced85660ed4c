#pragma once
// Helpers of the network transport tests: plain POSIX sockets that play the
// peer of an encoder or decoder on loopback, frames with recognisable bytes,
// and waiting without timing assertions (a condition with a generous
// deadline).

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "UniqueFd.h"
#include "WaitUntil.h"
#include "vantel.h"

namespace nettest {

// Every test uses its own port: kBasePort + a number unique in the suite.
// Below Linux's ephemeral range (32768 up), so that no socket the system
// numbers for another test running at the same time takes one of them.
inline constexpr uint16_t kBasePort = 24000;

// Polls cond until it holds or the deadline passes; returns its last value.
using testsupport::waitUntil;

// A frame of format f whose bytes depend on seed and on their offset; its
// first 4 bytes hold the seed, so a received frame says what it should be.
std::vector<uint8_t> patternFrame(const zepVideoInfo& f, uint32_t seed);
uint32_t seedOf(const uint8_t* frame);

// Owns one descriptor.
using Fd = tamber::UniqueFd;

// 127.0.0.1:port.
sockaddr_in loopbackAddress(uint16_t port);

struct Datagram {
    std::vector<uint8_t> bytes;
    uint16_t fromPort = 0;
};

// A UDP socket on 127.0.0.1 (port 0: any free port).
class RawUdp {
public:
    explicit RawUdp(uint16_t port = 0);
    uint16_t port() const { return m_port; }
    void sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const;
    // The next datagram, or none by the deadline.
    std::optional<Datagram> receive(
        std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // A datagram if one is already waiting (never waits).
    std::optional<Datagram> receiveNow() const;

private:
    Fd m_fd;
    uint16_t m_port = 0;
};

// A TCP listener on 127.0.0.1.
class RawTcpListener {
public:
    explicit RawTcpListener(uint16_t port, int receiveBufferBytes = 0);
    // The next connection, or an empty Fd by the deadline.
    Fd accept(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

private:
    Fd m_fd;
};

// Connects to 127.0.0.1:port; empty Fd when refused.
Fd tcpConnect(uint16_t port);
// Sends all bytes (blocking). False on an error.
bool sendAll(int fd, const uint8_t* data, size_t size);
bool sendAll(int fd, const std::vector<uint8_t>& bytes);
// Reads exactly size bytes, or fewer when the peer closes or the deadline
// passes.
std::vector<uint8_t> readExactly(int fd, size_t size,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(20));
// True once the peer has closed the connection (reads and drops data).
bool waitForClose(int fd, std::chrono::milliseconds deadline = std::chrono::seconds(20));

// The wire bytes of one datagram / one TCP frame prefix / one TCP frame
// (prefix and bytes).
std::vector<uint8_t> datagramBytes(uint8_t frameId, const zepVideoInfo& f, uint32_t frameSize,
                                   const uint8_t* payload, size_t payloadSize,
                                   uint8_t compression = 0);
std::vector<uint8_t> tcpPrefixBytes(uint8_t frameId, const zepVideoInfo& f, uint32_t frameSize);
std::vector<uint8_t> tcpFrameBytes(uint8_t frameId, const zepVideoInfo& f,
                                   const std::vector<uint8_t>& frame);
// The datagrams of one frame, cut as the sender cuts it.
std::vector<std::vector<uint8_t>> frameDatagrams(uint8_t frameId, const zepVideoInfo& f,
                                                 const std::vector<uint8_t>& frame);

}  // namespace nettest
