/*
 * Movira for C++: movira::Video owns one video handle (from qlOpen or
 * qlOpenWith) and closes it with qlClose when it goes, so no path of the
 * caller closes by hand and no other library's handle is taken for a video.
 * Move-only; a moved-from Video is empty. Header-only: nothing to link but
 * libmovira. Everything else is the C interface of movira.h, called with
 * get(); the thread rules there hold for the owner too.
 */
#ifndef MOVIRA_HPP
#define MOVIRA_HPP

#include <cstddef>
#include <utility>

#include "movira.h"

namespace movira {
// (The library's own classes share these names; the inline namespace keeps
// their symbols apart in a program that links both.)
inline namespace owner {

class Video {
public:
    // No video.
    Video() noexcept = default;
    // Takes over handle, a result of qlOpen or qlOpenWith (null: no video).
    explicit Video(void* handle) noexcept : m_handle(handle) {}
    ~Video() { qlClose(m_handle); }
    Video(Video&& other) noexcept : m_handle(other.release()) {}
    Video& operator=(Video&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // qlOpenWith(path, flags) (0: qlOpen); empty when it does not open.
    static Video open(const wchar_t* path, unsigned int flags = 0) noexcept {
        return Video(qlOpenWith(path, flags));
    }

    // The handle, still owned here; null when empty.
    void* get() const noexcept { return m_handle; }
    // Gives up the handle without closing it: the caller closes it.
    void* release() noexcept { return std::exchange(m_handle, nullptr); }
    // Closes the video held, if any, and takes over handle.
    void reset(void* handle = nullptr) noexcept { qlClose(std::exchange(m_handle, handle)); }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    // Empty or not, as with a pointer.
    friend bool operator==(const Video& owner, std::nullptr_t) noexcept { return !owner; }
    friend bool operator==(std::nullptr_t, const Video& owner) noexcept { return !owner; }
    friend bool operator!=(const Video& owner, std::nullptr_t) noexcept { return bool(owner); }
    friend bool operator!=(std::nullptr_t, const Video& owner) noexcept { return bool(owner); }

    unsigned int frameCount() const noexcept { return qlGetFrameCount(m_handle); }
    double frameRate() const noexcept { return qlGetFrameRate(m_handle); }
    // Every frame a key frame that decodes alone (qlIsIntraOnly).
    bool isIntraOnly() const noexcept { return qlIsIntraOnly(m_handle) != 0; }

private:
    void* m_handle = nullptr;
};

}  // namespace owner
}  // namespace movira

#endif /* MOVIRA_HPP */
