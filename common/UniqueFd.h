#pragma once
// Owns one file descriptor and closes it when it goes, so no path closes by
// hand; and a pipe as two of them. Move-only; a moved-from UniqueFd is empty
// (-1). Header-only and internal: for the libraries, the program and the
// tests, never installed.

#include <unistd.h>

#include <utility>

namespace tamber {

class UniqueFd {
public:
    // No descriptor.
    UniqueFd() noexcept = default;
    // Takes over fd (below 0: none, as a failed open or socket returns).
    explicit UniqueFd(int fd) noexcept : m_fd(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // The descriptor, still owned here; -1 when empty.
    int get() const noexcept { return m_fd; }
    // Gives up the descriptor without closing it: the caller closes it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, if any, and takes over fd.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
        if (old >= 0) ::close(old);
    }
    // Closes now and says whether the close succeeded: for a written file a
    // failing close can be the only sign of lost data. Empty afterwards.
    bool close() noexcept {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }
    bool isValid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return isValid(); }

private:
    int m_fd = -1;
};

// Both ends of a pipe.
struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// pipe2(flags); both ends empty when it fails (errno says why).
inline Pipe makePipe(int flags = 0) noexcept {
    int ends[2];
    if (::pipe2(ends, flags) != 0) return {};
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace tamber
