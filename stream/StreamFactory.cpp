/*
 * Turns the protocol number a caller passes into a concrete transport object, with one switch for
 * senders and one for receivers. The caller gets a base-class pointer and owns the object. A
 * number outside the three cases gives null rather than an exception, so the result needs a check
 * before use.
 */
#include "StreamFactory.h"

#include "StreamDecoderMemory.h"
#include "StreamDecoderTCP.h"
#include "StreamDecoderUDP.h"
#include "StreamEncoderMemory.h"
#include "StreamEncoderTCP.h"
#include "StreamEncoderUDP.h"

namespace vantel {

std::unique_ptr<StreamEncoder> makeEncoder(int32_t protocol, const zepVideoInfo& srcFormat) {
    switch (protocol) {
    case ZEP_PROTOCOL_UDP: return std::make_unique<StreamEncoderUDP>(srcFormat);
    case ZEP_PROTOCOL_TCP: return std::make_unique<StreamEncoderTCP>(srcFormat);
    case ZEP_PROTOCOL_MEMORY: return std::make_unique<StreamEncoderMemory>(srcFormat);
    default: return nullptr;
    }
}

std::unique_ptr<StreamDecoder> makeDecoder(int32_t protocol, const zepVideoInfo& outFormat) {
    switch (protocol) {
    case ZEP_PROTOCOL_UDP: return std::make_unique<StreamDecoderUDP>(outFormat);
    case ZEP_PROTOCOL_TCP: return std::make_unique<StreamDecoderTCP>(outFormat);
    case ZEP_PROTOCOL_MEMORY: return std::make_unique<StreamDecoderMemory>(outFormat);
    default: return nullptr;
    }
}

}  // namespace vantel
