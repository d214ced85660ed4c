#pragma once
// One factory function per transport and side. The exported interface maps a
// protocol value onto them; a transport that is not built returns null.

#include <cstdint>
#include <memory>

#include "StreamDecoder.h"
#include "StreamEncoder.h"
#include "vantel.h"

namespace vantel {

// Each defined beside its transport class (StreamEncoderUDP.cpp, ...).
std::unique_ptr<StreamEncoder> makeEncoderUDP(const zepVideoInfo& srcFormat);
std::unique_ptr<StreamEncoder> makeEncoderTCP(const zepVideoInfo& srcFormat);
std::unique_ptr<StreamEncoder> makeEncoderMemory(const zepVideoInfo& srcFormat);
std::unique_ptr<StreamDecoder> makeDecoderUDP(const zepVideoInfo& outFormat);
std::unique_ptr<StreamDecoder> makeDecoderTCP(const zepVideoInfo& outFormat);
std::unique_ptr<StreamDecoder> makeDecoderMemory(const zepVideoInfo& outFormat);

// By protocol value (ZEP_PROTOCOL_*); null for any other value.
std::unique_ptr<StreamEncoder> makeEncoder(int32_t protocol, const zepVideoInfo& srcFormat);
std::unique_ptr<StreamDecoder> makeDecoder(int32_t protocol, const zepVideoInfo& outFormat);

}  // namespace vantel
