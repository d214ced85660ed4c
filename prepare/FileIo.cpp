/*
 * Lets libavformat read or write through a plain descriptor. Both factories fill a State on the
 * heap and pass it to withContext, which makes an AVIOContext with the State's address as its
 * opaque pointer. The callbacks find the descriptor there, and a failed write leaves its errno
 * there for writeError().
 */
#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace prepare {

namespace {
constexpr int kBufferBytes = 1 << 16;
}

FileIo FileIo::openForReading(const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    state->owned.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!state->owned || ::fstat(state->owned.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileIo();
    state->fd = state->owned.get();
    return withContext(std::move(state), false);
}

FileIo FileIo::writingTo(int fd) {
    auto state = std::make_unique<State>();
    state->fd = fd;
    return withContext(std::move(state), true);
}

FileIo FileIo::withContext(std::unique_ptr<State> state, bool isWritable) {
    FileIo file;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) return file;
    AVIOContext* io = avio_alloc_context(buffer, kBufferBytes, isWritable ? 1 : 0, state.get(),
                                         isWritable ? nullptr : &FileIo::read,
                                         isWritable ? &FileIo::write : nullptr, &FileIo::seek);
    // Without a context nothing owns the buffer yet, so it is freed here; later IoFreer does that.
    if (!io) {
        av_free(buffer);
        return file;
    }
    // Moving the unique_ptr leaves the State at its address, so the opaque pointer given above
    // stays valid.
    file.m_state = std::move(state);
    file.m_io.reset(io);
    return file;
}

int FileIo::read(void* opaque, uint8_t* buffer, int size) {
    auto* state = static_cast<State*>(opaque);
    for (;;) {
        const ssize_t got = ::read(state->fd, buffer, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        // read() gives 0 at the end of a file, where libavformat expects AVERROR_EOF.
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// (FFmpeg 5.1 declares the buffer writable; it is only read.)
int FileIo::write(void* opaque, uint8_t* buffer, int size) {
    auto* state = static_cast<State*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t put = ::write(state->fd, buffer, static_cast<size_t>(left));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that takes 0 bytes sets no errno, so it is reported as EIO.
            state->error = put < 0 ? errno : EIO;
            return AVERROR(state->error);
        }
        buffer += put;
        left -= static_cast<int>(put);
    }
    return size;
}

int64_t FileIo::seek(void* opaque, int64_t offset, int whence) {
    auto* state = static_cast<State*>(opaque);
    // A question for the size, not a move: the position stays where it is.
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(state->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE may be added to whence as a flag; lseek does not know it.
    const off_t at = ::lseek(state->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

}  // namespace prepare
