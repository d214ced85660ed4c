#pragma once
// The stores open in this process, one per file. Two stores of one file
// would each save their own copy, and the one saved last would undo what
// the other saved (a video named GLOBAL.mp4 has GLOBAL.xml as its own
// store): so a file already open, by whatever path, gives the store that
// is open, counted, and it goes with its last close.

#include <filesystem>

namespace kestrine {

class Store;

// The store of the file at path: the one already open for that file (its
// frame rate and count then taken from these when frameCount is not 0),
// else a newly opened one. Null as Store::open gives null.
Store* openShared(const std::filesystem::path& path, double frameRate, unsigned frameCount);

// One open fewer; the store is freed at the last. Null, and a pointer no
// store holds, are ignored.
void closeShared(Store* store) noexcept;

// True when a and b name the same file now: the same device and inode when
// both exist, the same place once every link and ".." is followed when
// neither does yet.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kestrine
