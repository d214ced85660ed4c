#pragma once
// What the receive-side parsers (FrameAssembler, TcpFrameReader) need from a
// decoder: whether an incoming format must be adopted, adopting it, and
// whether frame data may be stored. Kept as an interface so the parsers are
// plain code that tests and the fuzzer drive without sockets or decoders.

#include <cstdint>

#include "vantel.h"

namespace vantel {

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
