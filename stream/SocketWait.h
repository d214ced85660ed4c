#pragma once
// Blocking socket steps with a bound on how long they may block the caller.
// The TCP encoder connects and sends on the caller's thread; a peer that
// never answers or stops reading must cost that thread a bounded wait, not
// forever. Both work on a non-blocking descriptor and wait with poll().

#include <sys/socket.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <span>

namespace vantel {

// Connects fd (non-blocking) to address; false when refused, failed, or not
// done within limit.
bool connectWithin(int fd, const sockaddr* address, socklen_t length,
                   std::chrono::milliseconds limit);

struct SendLimits {
    // Give up when the peer takes no byte for this long...
    std::chrono::milliseconds stall;
    // ...or when the whole send takes longer than this.
    std::chrono::milliseconds total;
};

// Sends every byte of parts in order on fd (non-blocking), without raising
// SIGPIPE. The parts are advanced in place past what was sent (so nothing is
// copied per call). False on an error or when a limit is reached; the stream
// may then hold part of the bytes.
bool sendAllWithin(int fd, std::span<iovec> parts, SendLimits limits);

}  // namespace vantel
