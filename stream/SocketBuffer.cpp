/*
 * Computes a frame's size on the wire and sets a socket's kernel buffer, reading back what was
 * really granted.
 */
#include "SocketBuffer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "StreamPacketHeader.h"

namespace vantel {

uint64_t frameWireBytes(uint32_t frameSize) {
    // Widened before the arithmetic, since a frameSize near the uint32_t limit plus overhead would
    // wrap.
    return uint64_t(frameSize) + uint64_t(datagramCount(frameSize)) * kPacketOverhead;
}

namespace {

int grantedSize(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return 0;
    return value / 2;
}

}  // namespace

int sizeSocketBuffer(int fd, SocketBufferKind kind, uint64_t bytes) {
    // Clamped while still 64 bits wide, so a huge request becomes 64 MiB instead of a negative
    // int.
    const int wanted = int(std::min<uint64_t>(bytes, kMaxSocketBufferBytes));
    const bool send = kind == SocketBufferKind::Send;
    const int option = send ? SO_SNDBUF : SO_RCVBUF;
    ::setsockopt(fd, SOL_SOCKET, option, &wanted, sizeof wanted);
    int granted = grantedSize(fd, option);
    if (granted < wanted && ::geteuid() == 0) {
        const int force = send ? SO_SNDBUFFORCE : SO_RCVBUFFORCE;
        if (::setsockopt(fd, SOL_SOCKET, force, &wanted, sizeof wanted) == 0)
            granted = grantedSize(fd, option);
    }
    return granted;
}

}  // namespace vantel
