#pragma once
// Memory for decoded frames: allocated so that keeping many of them costs
// as little as the system allows, and counted while a cache or a window
// holds them.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace framememory {

// One frame's bytes, freed with its last holder.
using Pixels = std::shared_ptr<const uint8_t[]>;

// The memory a frame of `bytes` takes (large frames are whole pages).
std::size_t Footprint(std::size_t bytes);

// A new frame buffer of `bytes`, not counted yet (see Count); null when
// there is no memory for it. Its pages are in place on return: the first
// write into fresh pages is what keeping a frame costs most, and having
// the kernel fill them in one go at mapping time costs about a third less
// than a fault per page.
Pixels Allocate(std::size_t bytes);

// Counts the buffer in BytesAlive() (counted: true) or stops counting it,
// for as long as it is being filled again: a buffer that a stopped
// decoder's thread is still filling is not held by anyone who could free
// it at once. By the buffer's only holder. Null is ignored.
void Count(const Pixels& pixels, bool counted);

// Bytes of counted frame buffers alive in the process.
std::size_t BytesAlive();

// The buffer's bytes, for the one holder that fills it (no one else may
// hold it while it is written).
inline uint8_t* Writable(const Pixels& pixels) { return const_cast<uint8_t*>(pixels.get()); }

}  // namespace framememory
