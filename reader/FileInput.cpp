#include "FileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace movira {

namespace {

constexpr int kBufferBytes = 64 * 1024;

// Where the file's last data ends: its size, or less when it ends in a hole.
// File systems that cannot tell holes report the whole file as data.
int64_t endOfData(int fd, int64_t size) {
    int64_t end = 0;
    int64_t from = 0;
    while (from < size) {
        const off_t data = lseek(fd, from, SEEK_DATA);
        if (data < 0) return errno == ENXIO ? end : size;  // ENXIO: only a hole is left
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0) return size;
        end = hole;
        from = hole;
    }
    return std::min(end, size);
}

}  // namespace

std::unique_ptr<FileInput> FileInput::open(const std::filesystem::path& path) {
    // Not blocking on a FIFO put in the file's place; only a regular file
    // is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    std::unique_ptr<FileInput> input(new FileInput);
    input->m_fd = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    input->m_size = endOfData(fd, static_cast<int64_t>(st.st_size));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (!buffer) return nullptr;
    input->m_io = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), &FileInput::read,
                                     nullptr, &FileInput::seek);
    if (!input->m_io) {
        av_free(buffer);
        return nullptr;
    }
    return input;
}

FileInput::~FileInput() {
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) ::close(m_fd);
}

int FileInput::read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FileInput*>(opaque);
    const int64_t left = self->m_size - self->m_position;
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    const auto want = static_cast<size_t>(std::min<int64_t>(left, size));
    ssize_t got = 0;
    do {
        got = pread(self->m_fd, buffer, want, self->m_position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;  // the file shrank since it was opened
    self->m_position += got;
    return static_cast<int>(got);
}

int64_t FileInput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileInput*>(opaque);
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->m_size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = self->m_position + offset; break;
    case SEEK_END: to = self->m_size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    self->m_position = to;
    return to;
}

}  // namespace movira
