#pragma once
// The transport object for a protocol value, as the exported interface asks
// for it.

#include <cstdint>
#include <memory>

#include "StreamDecoder.h"
#include "StreamEncoder.h"
#include "vantel.h"

namespace vantel {

// By protocol value (ZEP_PROTOCOL_*); null for any other value.
std::unique_ptr<StreamEncoder> makeEncoder(int32_t protocol, const zepVideoInfo& srcFormat);
std::unique_ptr<StreamDecoder> makeDecoder(int32_t protocol, const zepVideoInfo& outFormat);

}  // namespace vantel
