// Fuzz target of the receive-side parsers: datagram assembly and the TCP
// framing, both fed outside input exactly as the decoders feed them.
//
// Input: byte 0 chooses the parser (bit 0: 0 = datagrams, 1 = TCP stream)
// and whether formats are refused (bit 1, as when no converter can be made);
// bits 2-7 seed the TCP chunk sizes. Datagram input is a list of datagrams,
// each a 2-byte little-endian length and that many bytes. TCP input is the
// byte stream, fed in chunks of pseudo-random size; a broken stream is
// followed by a new connection.
//
// The parsers must never read or write out of bounds (the sanitizers see
// that), never allocate above their bound, and only ever complete a frame
// whose size matches the format adopted for it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FakeFormatSink.h"
#include "FrameAssembler.h"
#include "TcpFrameReader.h"
#include "VideoInfo.h"

namespace {

constexpr uint32_t kMaxFrameBytes = 1u << 20;

void check(bool ok) {
    if (!ok) std::abort();
}

// Reads every byte of a complete frame, so a short buffer shows.
uint8_t touch(const uint8_t* frame, uint32_t size) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < size; ++i) x ^= frame[i];
    return x;
}

void checkComplete(nettest::FakeFormatSink& sink, const uint8_t* frame, uint32_t size) {
    check(sink.canStoreFrames());
    check(!sink.adopted.empty());
    check(size > 0 && size <= kMaxFrameBytes);
    check(vantel::frameByteSize(sink.adopted.back()) == size);
    volatile uint8_t sinkByte = touch(frame, size);
    (void)sinkByte;
}

void fuzzDatagrams(const uint8_t* data, size_t size, nettest::FakeFormatSink& sink) {
    vantel::FrameAssembler assembler(kMaxFrameBytes);
    while (size >= 2) {
        size_t length = size_t(data[0]) | (size_t(data[1]) << 8);
        data += 2;
        size -= 2;
        length = std::min(length, size);
        const auto out = assembler.addDatagram(data, length, sink);
        check(out.ackCount <= 2);
        if (!out.accepted) check(out.ackCount == 0 && !out.complete);
        check(assembler.frameSize() <= kMaxFrameBytes);
        if (out.complete) {
            check(assembler.isComplete());
            checkComplete(sink, assembler.frame(), assembler.frameSize());
            assembler.release();
        }
        data += length;
        size -= length;
    }
}

void fuzzStream(uint8_t mode, const uint8_t* data, size_t size, nettest::FakeFormatSink& sink) {
    vantel::TcpFrameReader reader(kMaxFrameBytes);
    uint32_t rng = mode;
    while (size > 0) {
        const size_t wanted = reader.wanted();
        if (wanted == 0) {
            reader.reset();  // the decoder drops the connection; a new one starts clean
            continue;
        }
        rng = rng * 1103515245u + 12345u;
        const size_t n = std::min({wanted, size_t(1 + (rng >> 16) % 4096), size});
        std::memcpy(reader.writePtr(), data, n);
        data += n;
        size -= n;
        switch (reader.advance(n, sink)) {
            case vantel::TcpFrameReader::Event::Complete:
                checkComplete(sink, reader.frame(), reader.frameSize());
                reader.release();
                break;
            case vantel::TcpFrameReader::Event::Discarded: check(!sink.canStoreFrames()); break;
            case vantel::TcpFrameReader::Event::Broken: check(reader.wanted() == 0); break;
            case vantel::TcpFrameReader::Event::More: break;
        }
        check(reader.frameSize() <= kMaxFrameBytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    nettest::FakeFormatSink sink;
    sink.refuseFormats = (mode & 2) != 0;
    if ((mode & 1) == 0)
        fuzzDatagrams(data + 1, size - 1, sink);
    else
        fuzzStream(mode, data + 1, size - 1, sink);
    return 0;
}
