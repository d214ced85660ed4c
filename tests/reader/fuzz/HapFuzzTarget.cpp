// Fuzz target: the HAP section reader on a frame from a file. The input's
// first three bytes choose the texture and the picture's size in blocks
// (1..64 each way); the rest is the frame. The texture buffer has exactly
// the picture's bytes, so AddressSanitizer turns any write past it, or any
// read past the frame, into a crash.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "HapFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto texture = static_cast<movira::hap::Texture>(data[0] % 3 + 1);
    const int width = (data[1] % 64 + 1) * 4;
    const int height = (data[2] % 64 + 1) * 4;
    const size_t frameBytes = size - 3;
    auto frame = std::make_unique<uint8_t[]>(frameBytes ? frameBytes : 1);
    if (frameBytes) std::memcpy(frame.get(), data + 3, frameBytes);
    const size_t textureBytes = movira::hap::textureBytes(texture, width, height);
    auto out = std::make_unique<uint8_t[]>(textureBytes);
    movira::hap::unpack(frame.get(), frameBytes, texture, out.get(), textureBytes);
    return 0;
}
