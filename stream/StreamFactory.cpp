#include "StreamFactory.h"

namespace vantel {

std::unique_ptr<StreamEncoder> makeEncoder(int32_t protocol, const zepVideoInfo& srcFormat) {
    switch (protocol) {
        case ZEP_PROTOCOL_UDP: return makeEncoderUDP(srcFormat);
        case ZEP_PROTOCOL_TCP: return makeEncoderTCP(srcFormat);
        case ZEP_PROTOCOL_MEMORY: return makeEncoderMemory(srcFormat);
        default: return nullptr;
    }
}

std::unique_ptr<StreamDecoder> makeDecoder(int32_t protocol, const zepVideoInfo& outFormat) {
    switch (protocol) {
        case ZEP_PROTOCOL_UDP: return makeDecoderUDP(outFormat);
        case ZEP_PROTOCOL_TCP: return makeDecoderTCP(outFormat);
        case ZEP_PROTOCOL_MEMORY: return makeDecoderMemory(outFormat);
        default: return nullptr;
    }
}

}  // namespace vantel
