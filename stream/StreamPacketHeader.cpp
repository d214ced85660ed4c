/*
 * Converts between header fields and wire bytes, and cuts a frame into datagram-sized pieces.
 * datagramCount and datagramSpan use the same piece size, so spans 0 to count - 1 cover a frame
 * without gap or overlap. No state is kept, and output buffers must be large enough on entry.
 */
#include "StreamPacketHeader.h"

#include <bit>
#include <cstring>

#include "VideoInfo.h"

namespace vantel {

// The struct is the wire image on a little-endian host.
static_assert(std::endian::native == std::endian::little);

StreamPacketHeader makePacketHeader(uint8_t frameId, const zepVideoInfo& dest, uint32_t compression,
                                    uint32_t frameSize) {
    StreamPacketHeader h{};
    h.frameId = frameId;
    h.depth = uint8_t(dest.depth);
    h.compression = uint8_t(compression & 0xFFu);
    // Only 16 bits travel: a width of 65537 goes out as 1.
    h.width = uint16_t(uint32_t(dest.width) & 0xFFFFu);
    h.height = uint16_t(uint32_t(dest.height) & 0xFFFFu);
    h.frameSize = frameSize;
    return h;
}

void writePacketHeader(const StreamPacketHeader& header, uint8_t* out16) {
    std::memcpy(out16, &header, kPacketHeaderSize);
}

StreamPacketHeader readPacketHeader(const uint8_t* in16) {
    StreamPacketHeader h;
    std::memcpy(&h, in16, kPacketHeaderSize);
    return h;
}

zepVideoInfo formatOfHeader(const StreamPacketHeader& header) {
    return zepVideoInfo{header.width, header.height, header.depth, 0};
}

bool isValidPacketHeader(const StreamPacketHeader& header) {
    const uint32_t size = frameByteSize(formatOfHeader(header));
    // The size != 0 test matters on its own: without it a size of 0 would match a frameSize of 0.
    return size != 0 && size == header.frameSize;
}

uint32_t datagramCount(uint32_t frameSize) {
    // Rounds up: 63981 bytes give 1, 63982 give 2. The 64-bit sum cannot wrap for a frameSize near
    // the 32-bit limit.
    return uint32_t((uint64_t(frameSize) + kMaxDatagramPayload - 1) / kMaxDatagramPayload);
}

DatagramSpan datagramSpan(uint32_t frameSize, uint32_t k) {
    const uint64_t offset = uint64_t(k) * kMaxDatagramPayload;
    // Past the end the span is empty. A frame of 100000 bytes gives {0, 63981}, {63981, 36019},
    // then {100000, 0}.
    if (offset >= frameSize) return {frameSize, 0};
    const uint64_t left = frameSize - offset;
    return {uint32_t(offset), uint32_t(left < kMaxDatagramPayload ? left : kMaxDatagramPayload)};
}

size_t writeDatagram(const StreamPacketHeader& header, const uint8_t* payload, size_t payloadLength,
                     uint8_t* out) {
    writePacketHeader(header, out);
    if (payloadLength) std::memcpy(out + kPacketHeaderSize, payload, payloadLength);
    std::memset(out + kPacketHeaderSize + payloadLength, 0, kPacketTrailerSize);
    return payloadLength + kPacketOverhead;
}

bool parseDatagram(const uint8_t* data, size_t length, ParsedDatagram& out) {
    if (data == nullptr || length < kPacketOverhead) return false;
    out.header = readPacketHeader(data);
    // Points into data without copying, so the received buffer must outlive out.
    out.payload = data + kPacketHeaderSize;
    out.payloadLength = length - kPacketOverhead;
    return true;
}

std::array<uint8_t, kTcpFramePrefixSize> makeTcpFramePrefix(const StreamPacketHeader& header) {
    // Zero-filled, which supplies the 3 trailing bytes that TcpFrameReader::takeHeader insists on.
    std::array<uint8_t, kTcpFramePrefixSize> prefix{};
    writePacketHeader(header, prefix.data());
    return prefix;
}

}  // namespace vantel
