#pragma once
// Reading a store file whole and replacing it atomically.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrine {

enum class ReadResult { Read, Missing, Failed };

// Missing only when nothing is at path (a new store); anything that is
// there but cannot be read, or is not a regular file, is Failed.
ReadResult readStoreFile(const std::filesystem::path& path, std::string& bytes);

// Writes bytes to a new file beside path (following a symbolic link at
// path to its target), flushes it to disk and renames it over the old
// file. On failure the new file is removed and the old one is untouched.
bool replaceStoreFile(const std::filesystem::path& path, std::string_view bytes);

// The file a save of path writes: path with its symbolic links followed,
// also a link whose file does not exist yet, so that a link is never
// replaced by a file. Empty when the links cannot be followed (a loop, an
// unreadable link).
std::filesystem::path saveTarget(const std::filesystem::path& path);

// Test seam, not exported: makes replaceStoreFile fail at the given point
// (as a full disk or an I/O error would) until set back to None.
enum class SaveFault { None, Create, Write, Flush, Rename };
void setSaveFaultForTesting(SaveFault fault) noexcept;

}  // namespace kestrine
