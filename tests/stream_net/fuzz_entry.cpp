// Fuzz target of the receive-side parsers: datagram assembly and the TCP
// framing, both fed outside input exactly as the decoders feed them.
//
// Input: byte 0 chooses the parser (bit 0: 0 = datagrams, 1 = TCP stream)
// and whether formats are refused (bit 1, as when no converter can be made);
// bits 2-7 seed the TCP chunk sizes. Datagram input is a list of datagrams,
// each a 2-byte little-endian word (low 14 bits: length; bit 14: give the
// waiting frame back first; bit 15: receive in place) and that many bytes.
// TCP input is the byte stream, fed in chunks of pseudo-random size; frames
// are given back now and then; a broken stream is followed by a new
// connection.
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
        // Bit 15 of the length: receive in place, as the decoder does for
        // datagrams already waiting; bit 14: the reader gives the waiting
        // frame back first.
        const uint16_t word = uint16_t(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        const size_t length = std::min<size_t>(word & 0x3FFF, size);
        if ((word & 0x4000) || !assembler.wantsMore()) {
            const auto out = assembler.release(sink);
            check(out.ackCount <= 2);
            if (out.frameWaiting) checkComplete(sink, assembler.frame(), assembler.frameSize());
        }
        vantel::FrameAssembler::Outcome out;
        size_t room = 0;
        uint8_t* slot = assembler.payloadSlot(room);
        bool placed = false;
        if ((word & 0x8000) && slot != nullptr && length >= 16) {
            // The socket writes everything after the header into the slot.
            std::memcpy(slot, data + 16, std::min(room, length - 16));
            placed = assembler.addPlaced(data, length, sink, out);
        }
        if (!placed && assembler.wantsMore()) out = assembler.addDatagram(data, length, sink);
        check(out.ackCount <= 2);
        if (!out.accepted) check(out.ackCount == 0 && !out.frameWaiting);
        if (out.frameWaiting) {
            check(assembler.hasFrame());
            checkComplete(sink, assembler.frame(), assembler.frameSize());
        }
        check(assembler.frameSize() <= kMaxFrameBytes);
        data += length;
        size -= length;
    }
}

void fuzzStream(uint8_t mode, const uint8_t* data, size_t size, nettest::FakeFormatSink& sink) {
    vantel::TcpFrameReader reader(kMaxFrameBytes);
    uint32_t rng = mode;
    while (size > 0) {
        const size_t wanted = reader.wanted();
        if (wanted == 0 && reader.hasFrame()) {
            reader.release(sink);  // both buffers full, or a new format held back
            if (reader.hasFrame()) checkComplete(sink, reader.frame(), reader.frameSize());
            continue;
        }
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
        case vantel::TcpFrameReader::Event::Waiting:
            checkComplete(sink, reader.frame(), reader.frameSize());
            // Give it back only now and then, so both buffers fill up.
            if (rng & 0x10000) reader.release(sink);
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
