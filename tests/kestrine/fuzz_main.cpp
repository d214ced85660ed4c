// libFuzzer target for the store loader.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrine_test::checkStoreBytes(data, size);
    return 0;
}
