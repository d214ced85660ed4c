#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "FfmpegPtr.h"

namespace movira {

// A regular file read by libavformat through a context of its own. The file
// ends, for the reader, where its last data ends: a sparse tail (a file
// grown with truncate, or preallocated) holds only zeros, never a packet,
// and containers that hunt for their next chunk would read through all of
// it byte by byte.
class FileInput {
public:
    // Null when the path is not a regular file that can be read.
    static std::unique_ptr<FileInput> open(const std::filesystem::path& path);
    ~FileInput();
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    AVIOContext* io() const { return m_io; }
    // Bytes the reader sees: the file up to the end of its last data.
    int64_t size() const { return m_size; }

private:
    FileInput() = default;
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_position = 0;
    AVIOContext* m_io = nullptr;
};

}  // namespace movira
