#pragma once
// Whole files in and out, as bytes.

#include <filesystem>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces the file's contents with bytes.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport
