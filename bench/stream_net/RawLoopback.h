#pragma once
// The physical limit the network transports are measured against: the byte
// rate a plain socket loop reaches over loopback on this machine, now.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace netbench {

struct RawRate {
    double bytesPerSecond = 0;  // received by the receiving loop
    double sentShare = 0;       // received / sent (UDP may drop)
};

// One sender thread sends datagrams of datagramBytes (connected socket,
// 2048000-byte buffers like the transport) for duration; the receiving loop
// receives into a 65536-byte buffer and copies each payload into a frame
// buffer of frameBytes, as a receiver that assembles frames must.
RawRate rawUdpRate(uint16_t port, size_t datagramBytes, size_t frameBytes,
                   std::chrono::milliseconds duration);

// One sender thread writes frameBytes chunks on a TCP connection for
// duration; the receiving loop reads them into a frame buffer.
RawRate rawTcpRate(uint16_t port, size_t frameBytes, std::chrono::milliseconds duration);

}  // namespace netbench
