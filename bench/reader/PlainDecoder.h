#pragma once
// The yardstick: a plain libavcodec + libswscale loop that decodes a file
// from start to end and converts each frame to the bitmap layout Movira
// hands out (B, G, R, bottom row first, rows padded to 4 bytes).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace readerbench {

// Decodes every frame in order, passes it through the filters given (a
// libavfilter chain such as "transpose=clock"; empty: none) and calls
// onFrame(index, bitmap) for each. Returns the number of frames, or -1 when
// the file does not decode or the filters cannot be set up.
int decodeAll(const std::filesystem::path& path,
              const std::function<void(int, const std::vector<uint8_t>&)>& onFrame,
              const std::string& filters = {});

}  // namespace readerbench
