#pragma once
// Names of Vantel's shared blocks, to see from outside whether one exists.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace testsupport {

inline std::string blockName(unsigned short port) { return "ZEP_MEM_DATA_" + std::to_string(port); }
inline std::string blockPath(unsigned short port) { return "/dev/shm/" + blockName(port); }
inline bool blockExists(unsigned short port) {
    struct stat st {};
    return ::stat(blockPath(port).c_str(), &st) == 0;
}
inline void removeBlock(unsigned short port) { ::unlink(blockPath(port).c_str()); }

// The block's bytes as a peer finds them in /dev/shm; empty when there is
// no block or it cannot be read whole.
inline std::vector<uint8_t> readBlockFile(unsigned short port) {
    std::vector<uint8_t> bytes;
    const tamber::UniqueFd fd(::open(blockPath(port).c_str(), O_RDONLY));
    if (!fd) return bytes;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0) {
        bytes.resize(static_cast<size_t>(st.st_size));
        if (::pread(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    return bytes;
}

// A little-endian 32-bit field of the block's header.
inline uint32_t blockU32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The frames in the block's filled slots, each frameBytes long, as a peer
// finds them: two slots from byte 44, each a filled flag (first byte 1), three
// more header bytes and the frame.
inline std::vector<std::vector<uint8_t>> blockFilledFrames(const std::vector<uint8_t>& b,
                                                           size_t frameBytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t slot = 0; slot < 2; ++slot) {
        const size_t at = 44 + slot * (frameBytes + 8);
        if (at + 4 + frameBytes > b.size() || b[at] != 1) continue;
        frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            b.begin() + static_cast<std::ptrdiff_t>(at + 4 + frameBytes));
    }
    return frames;
}

// Filled slots of the block that hold exactly `frame` (the bytes as the
// sender wrote them).
inline int filledSlotsHolding(const std::vector<uint8_t>& block,
                              const std::vector<uint8_t>& frame) {
    int found = 0;
    for (const std::vector<uint8_t>& sent : blockFilledFrames(block, frame.size()))
        found += sent == frame;
    return found;
}

// Packed rows in the other order (top row first to bottom row first).
inline std::vector<uint8_t> rowsTurnedOver(const std::vector<uint8_t>& packed, size_t rowBytes) {
    std::vector<uint8_t> out(packed.size());
    const size_t rows = packed.size() / rowBytes;
    for (size_t y = 0; y < rows; ++y)
        std::copy_n(packed.begin() + (rows - 1 - y) * rowBytes, rowBytes,
                    out.begin() + y * rowBytes);
    return out;
}

}  // namespace testsupport
