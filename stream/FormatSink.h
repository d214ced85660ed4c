#pragma once
// What the receive-side parsers (FrameAssembler, TcpFrameReader) need from a
// decoder: whether an incoming format must be adopted, adopting it, and
// whether frame data may be stored. Kept as an interface so the parsers are
// plain code that tests and the fuzzer drive without sockets or decoders.

#include <cstdint>

#include "StreamPacketHeader.h"
#include "vantel.h"

namespace vantel {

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

class FormatSink {
public:
    virtual ~FormatSink() = default;
    // True when a frame of this format must be adopted before its data is
    // stored (no format adopted yet, or any value differs).
    virtual bool formatNeedsAdopting(const zepVideoInfo& format, uint32_t compression,
                                     uint8_t reserved) = 0;
    virtual void adoptFormat(const zepVideoInfo& format, uint32_t compression,
                             uint8_t reserved) = 0;
    // Frame data may be stored (a format is adopted and usable).
    virtual bool canStoreFrames() = 0;
};

}  // namespace vantel
