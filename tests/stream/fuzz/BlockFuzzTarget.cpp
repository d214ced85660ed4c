// Fuzz target: the reader of a shared block written by someone else. The
// input is taken as a whole block (the receiver's check, then a read of every
// byte of the slot it would hand out). AddressSanitizer turns any read
// outside the input into a crash.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "SharedFrameBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the input's size (so ASan sees every overrun) and aligned like
    // a mapping's start (new[] gives 16 bytes).
    auto bytes = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size) std::memcpy(bytes.get(), data, size);
    const vantel::SharedFrameBlock block(bytes.get(), size);
    vantel::SharedFrameInfo info;
    if (block.readValidHeader(info)) {
        volatile uint8_t sink = block.filled(info.frameSize, info.readIndex).load();
        const uint8_t* slot = block.slotData(info.frameSize, info.readIndex);
        for (uint32_t i = 0; i < info.frameSize; ++i) sink = sink + slot[i];
    }
    return 0;
}
