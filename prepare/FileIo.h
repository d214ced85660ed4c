#pragma once
// Files read and written by libavformat through I/O contexts of our own on a
// descriptor, so that a file name is only ever a file name: "pipe:0",
// "http://..." or "concat:a|b" open no protocol, and a container cannot open
// further files (a playlist) by name.

#include <filesystem>

#include "ConverterOwners.h"
#include "UniqueFd.h"

namespace prepare {

class FileIo {
public:
    // Reads the regular file at path; invalid (io() null) when it cannot.
    static FileIo openForReading(const std::filesystem::path& path);
    // Writes through fd, which the caller keeps owning; invalid when the
    // context cannot be made.
    static FileIo writingTo(int fd);

    // Invalid: no file.
    FileIo() = default;
    FileIo(FileIo&&) noexcept = default;
    FileIo& operator=(FileIo&&) noexcept = default;

    AVIOContext* io() const { return m_io.get(); }
    // An error of the descriptor seen while writing (ENOSPC, EIO): 0 for none.
    int writeError() const { return m_state ? m_state->error : 0; }

private:
    struct State {
        tamber::UniqueFd owned;  // the input's own descriptor
        int fd = -1;
        int error = 0;
    };
    // The I/O context on state's descriptor (invalid when it cannot be made).
    static FileIo withContext(std::unique_ptr<State> state, bool isWritable);
    static int read(void* opaque, uint8_t* buffer, int size);
    static int write(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    std::unique_ptr<State> m_state;  // the callbacks' opaque: it must not move
    IoPtr m_io;                      // freed before m_state's descriptor closes
};

}  // namespace prepare
