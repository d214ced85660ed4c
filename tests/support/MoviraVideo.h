#pragma once
// A Movira video owned by one object and closed when it goes, so a failing
// assertion never leaks the handle. Header-only: a suite that uses it links
// libmovira itself; the support library does not depend on Movira.

#include <filesystem>
#include <memory>

#include "movira.h"

namespace testsupport {

struct MoviraCloser {
    void operator()(void* video) const { qlClose(video); }
};
using MoviraVideo = std::unique_ptr<void, MoviraCloser>;

// Opens the file; null when Movira cannot.
inline MoviraVideo openVideo(const std::filesystem::path& path) {
    return MoviraVideo(qlOpen(path.wstring().c_str()));
}

}  // namespace testsupport
