// The UDP and TCP transports are not built yet: their factories make nothing,
// so zepGetEncoder / zepGetDecoder answer null for protocols 1 and 2. This
// file goes away when StreamEncoderUDP.cpp and the others define them.

#include "StreamFactory.h"

namespace vantel {

std::unique_ptr<StreamEncoder> makeEncoderUDP(const zepVideoInfo&) { return nullptr; }
std::unique_ptr<StreamEncoder> makeEncoderTCP(const zepVideoInfo&) { return nullptr; }
std::unique_ptr<StreamDecoder> makeDecoderUDP(const zepVideoInfo&) { return nullptr; }
std::unique_ptr<StreamDecoder> makeDecoderTCP(const zepVideoInfo&) { return nullptr; }

}  // namespace vantel
