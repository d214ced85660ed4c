#pragma once
// Wire format of the network transports, written once here.
//
// Every UDP datagram and every TCP frame starts with the 16-byte header
// below; multi-byte fields are little-endian:
//
//   offset size field        value
//        0    1 frameId      sender's frame counter, modulo 256
//        1    1 depth        destination depth code
//        2    1 compression  low byte of the sender's compression value
//        3    1 reserved     0
//        4    2 (reserved)   0
//        6    2 width        low 16 bits of the destination width
//        8    2 height       low 16 bits of the destination height
//       10    2 (padding)    0
//       12    4 frameSize    byte size of the whole frame
//
// The header carries no orientation: receivers take 0.
//
// UDP datagram: header, payload (1 to 63981 bytes), 3 zero bytes, so at most
// 64000 bytes. A frame of frameSize bytes goes out as ceil(frameSize / 63981)
// datagrams, datagram k carrying frame bytes [63981 k, min(63981 (k+1),
// frameSize)); all carry the same header and no index. Receivers ignore
// datagrams shorter than 19 bytes; payload length = datagram length - 19.
//
// TCP stream, per frame: header, 3 zero bytes, then the frameSize bytes.
//
// Acknowledgement (both): one byte, the frameId of the frame the receiver is
// done with (UDP: a one-byte datagram back to the sender's address).

#include <array>
#include <cstddef>
#include <cstdint>

#include "vantel.h"

namespace vantel {

#pragma pack(push, 1)
struct StreamPacketHeader {
    uint8_t frameId;
    uint8_t depth;
    uint8_t compression;
    uint8_t reserved;
    uint16_t reserved2;
    uint16_t width;
    uint16_t height;
    uint16_t padding;
    uint32_t frameSize;
};
#pragma pack(pop)

static_assert(sizeof(StreamPacketHeader) == 16);
static_assert(offsetof(StreamPacketHeader, frameId) == 0);
static_assert(offsetof(StreamPacketHeader, depth) == 1);
static_assert(offsetof(StreamPacketHeader, compression) == 2);
static_assert(offsetof(StreamPacketHeader, reserved) == 3);
static_assert(offsetof(StreamPacketHeader, reserved2) == 4);
static_assert(offsetof(StreamPacketHeader, width) == 6);
static_assert(offsetof(StreamPacketHeader, height) == 8);
static_assert(offsetof(StreamPacketHeader, padding) == 10);
static_assert(offsetof(StreamPacketHeader, frameSize) == 12);

inline constexpr size_t kPacketHeaderSize = 16;
inline constexpr size_t kPacketTrailerSize = 3;  // zero bytes after payload / header
inline constexpr size_t kPacketOverhead = kPacketHeaderSize + kPacketTrailerSize;  // 19
inline constexpr size_t kMaxDatagramPayload = 63981;
inline constexpr size_t kMaxDatagramSize = kMaxDatagramPayload + kPacketOverhead;  // 64000
inline constexpr size_t kTcpFramePrefixSize = kPacketOverhead;                     // 19
// Least send and receive buffer size the UDP sockets ask for; each end asks
// for more when a frame's datagrams need it (SocketBuffer.h).
inline constexpr int kUdpSocketBufferBytes = 2048000;

// Header for a frame of size bytes in format dest (the low 16 bits of width
// and height, the low byte of compression, reserved fields 0).
StreamPacketHeader makePacketHeader(uint8_t frameId, const zepVideoInfo& dest, uint32_t compression,
                                    uint32_t frameSize);

// The 16 header bytes, little-endian.
void writePacketHeader(const StreamPacketHeader& header, uint8_t* out16);
// Reads a header from at least 16 bytes.
StreamPacketHeader readPacketHeader(const uint8_t* in16);

// The format a header describes (orientation 0).
zepVideoInfo formatOfHeader(const StreamPacketHeader& header);

// Whether a received header describes a frame that can be taken as it is:
// a known depth, width and height above 0, and frameSize equal to the byte
// size of that format. Receivers drop frames whose header fails this, so a
// faulty peer cannot make them allocate or read more than the format says.
bool isValidPacketHeader(const StreamPacketHeader& header);

// Largest frame a network receiver accepts. A header is outside input: a
// larger frameSize is ignored before anything is allocated for it.
inline constexpr uint32_t kMaxNetworkFrameBytes = 256u * 1024u * 1024u;

// A header a receiver may act on: valid (known depth, frameSize equal to
// width x height x bytes per pixel) and not above maxFrameBytes. Senders use
// the same test to drop frames that no receiver would take.
inline bool isAcceptableHeader(const StreamPacketHeader& header,
                               uint32_t maxFrameBytes = kMaxNetworkFrameBytes) {
    return isValidPacketHeader(header) && header.frameSize <= maxFrameBytes;
}

// Number of datagrams a frame of frameSize bytes takes (0 for an empty one).
uint32_t datagramCount(uint32_t frameSize);
// Byte range of the frame that datagram k carries.
struct DatagramSpan {
    uint32_t offset;
    uint32_t length;
};
DatagramSpan datagramSpan(uint32_t frameSize, uint32_t k);

// Writes one datagram (header, payload, 3 zero bytes) into out, which has
// room for payloadLength + 19 bytes; returns the datagram length.
size_t writeDatagram(const StreamPacketHeader& header, const uint8_t* payload, size_t payloadLength,
                     uint8_t* out);
// Splits a received datagram. False (ignore it) when shorter than 19 bytes.
struct ParsedDatagram {
    StreamPacketHeader header;
    const uint8_t* payload;
    size_t payloadLength;
};
bool parseDatagram(const uint8_t* data, size_t length, ParsedDatagram& out);

// The 19 bytes that precede a frame on a TCP stream.
std::array<uint8_t, kTcpFramePrefixSize> makeTcpFramePrefix(const StreamPacketHeader& header);

}  // namespace vantel
