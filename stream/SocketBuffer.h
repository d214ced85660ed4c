#pragma once
// Socket buffer sizes of the UDP transport. A frame in flight should fit in
// the buffers, but the kernel caps what an unprivileged process gets at
// net.core.wmem_max / rmem_max (about 208 KB by default); the sizes granted
// are read back so that callers and tests can see what they got.

#include <cstdint>

namespace vantel {

enum class SocketBufferKind { Send, Receive };

// Bytes a frame of frameSize bytes takes as datagrams on the wire.
uint64_t frameWireBytes(uint32_t frameSize);

// Asks for `bytes` of send or receive buffer on fd (at most
// kMaxSocketBufferBytes). When the kernel grants less and the process runs
// as root, asks again past the cap (SO_SNDBUFFORCE / SO_RCVBUFFORCE).
// Returns the size granted, in the unit asked for (Linux reports twice the
// size, the other half being its bookkeeping), 0 when it cannot be read.
int sizeSocketBuffer(int fd, SocketBufferKind kind, uint64_t bytes);

// Largest buffer asked for: a header's frameSize is outside input.
inline constexpr int kMaxSocketBufferBytes = 64 * 1024 * 1024;

}  // namespace vantel
