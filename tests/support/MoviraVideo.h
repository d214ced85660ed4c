#pragma once
// A Movira video owned by one object and closed when it goes, so a failing
// assertion never leaks the handle: movira.hpp's owner. Header-only: a suite
// that uses it links libmovira itself; the support library does not depend
// on Movira.

#include <filesystem>

#include "movira.hpp"

namespace testsupport {

using MoviraVideo = movira::Video;

// Opens the file; empty when Movira cannot.
inline MoviraVideo openVideo(const std::filesystem::path& path) {
    return MoviraVideo::open(path.wstring().c_str());
}

}  // namespace testsupport
