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

// Both loops send the same bytes as the transport does: frames of frameBytes,
// taken in turn from `frames` distinct buffers (so caches help neither side
// more than the other).
//
// One sender thread sends the frames as datagrams of datagramBytes
// (connected socket, buffers sized as the transport sizes them) for duration; the
// receiving loop receives into a 65536-byte buffer and copies each payload
// into a frame buffer, as a receiver that assembles frames must.
RawRate rawUdpRate(uint16_t port, size_t datagramBytes, size_t frameBytes, size_t frames,
                   std::chrono::milliseconds duration);

// One sender thread writes frameBytes chunks on a TCP connection for
// duration; the receiving loop reads them into a frame buffer.
RawRate rawTcpRate(uint16_t port, size_t frameBytes, size_t frames,
                   std::chrono::milliseconds duration);

}  // namespace netbench
