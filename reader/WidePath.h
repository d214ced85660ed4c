#pragma once

#include <optional>
#include <string>

namespace movira {

// A wide-character path (UTF-32 on Linux) as the UTF-8 bytes the file
// system expects; nullopt when it holds no valid character sequence. The
// standard library's own conversion follows the "C" locale and fails on
// every character beyond ASCII.
std::optional<std::string> utf8FromWide(const wchar_t* path);

}  // namespace movira
