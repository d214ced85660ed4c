#pragma once
// The loader's fuzz entry, shared by the libFuzzer target and the corpus
// replay test: parses bytes as a store and, when they are one, checks what
// must hold for every store. A broken promise aborts.

#include <cstddef>
#include <cstdint>

namespace kestrine_test {

// True when the bytes are a store.
bool checkStoreBytes(const uint8_t* data, size_t size);

}  // namespace kestrine_test
