// The shared-memory transport is not built yet: its factories make nothing.

#include "StreamFactory.h"

namespace vantel {

std::unique_ptr<StreamEncoder> makeEncoderMemory(const zepVideoInfo&) { return nullptr; }
std::unique_ptr<StreamDecoder> makeDecoderMemory(const zepVideoInfo&) { return nullptr; }

}  // namespace vantel
