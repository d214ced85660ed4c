#pragma once
// The yardstick: a plain libavcodec + libswscale loop that decodes a file
// from start to end and converts each frame to the bitmap layout Movira
// hands out (B, G, R, bottom row first, rows padded to 4 bytes).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace readerbench {

// Decodes every frame in order and calls onFrame(index, bitmap) for each.
// Returns the number of frames, or -1 when the file does not decode.
int decodeAll(const std::filesystem::path& path,
              const std::function<void(int, const std::vector<uint8_t>&)>& onFrame);

}  // namespace readerbench
