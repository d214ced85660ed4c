// Every function Movira exports. None lets an exception out (those that can
// throw run inside guarded()): a failure becomes the null or zero result.

#include "movira.h"

#include <time.h>

#include <climits>
#include <cstdint>

#include <memory>

#include "CompactFrame.h"
#include "Guarded.h"
#include "Library.h"
#include "Video.h"
#include "WideUtf8.h"

using movira::Library;
using movira::Video;
using tamber::guarded;

namespace {

// The cast checks nothing, so each caller tests for null first, and a non-null handle must be one
// that qlOpenWith returned and qlClose has not yet taken.
Video* asVideo(void* handle) { return static_cast<Video*>(handle); }

}  // namespace

extern "C" {

MOVIRA_API void* qlOpen(const wchar_t* path) { return qlOpenWith(path, 0); }

// The lambda's return type is spelled out because its returns differ in type: nullptr in some
// places, the library's pointer in the last.
MOVIRA_API void* qlOpenWith(const wchar_t* path, unsigned int flags) {
    return guarded<void*>(nullptr, [&]() -> void* {
        // Reached before the arguments are checked, so a refused call runs instance() too; qlClose
        // does the same for a null handle.
        Library& library = Library::instance();
        // Only 0 and QL_OPEN_STORED pass. Any other bit refuses the whole call instead of being
        // ignored.
        if (!path || !*path || (flags & ~QL_OPEN_STORED) != 0) return nullptr;
        const auto bytes = tamber::pathBytesFromWide(path);
        if (!bytes) return nullptr;
        // The unique_ptr owns the video until add() takes it, so a failed open() or an exception
        // on the way destroys it.
        auto video =
            std::make_unique<Video>(std::filesystem::path(*bytes), (flags & QL_OPEN_STORED) != 0);
        if (!video->open()) return nullptr;
        return library.add(std::move(video));
    });
}

// Null must stay harmless here: the owner class in movira.hpp calls this from its destructor and
// from reset() even when it is empty or moved from.
MOVIRA_API void qlClose(void* video) {
    guarded([&] {
        Library& library = Library::instance();
        if (video) library.close(asVideo(video));
    });
}

MOVIRA_API unsigned int qlGetWidth(void* video) { return video ? asVideo(video)->width() : 0; }

MOVIRA_API unsigned int qlGetHeight(void* video) { return video ? asVideo(video)->height() : 0; }

MOVIRA_API unsigned char* qlGetFrame(void* video) {
    return video ? asVideo(video)->frame() : nullptr;
}

MOVIRA_API unsigned int qlGetFrameCount(void* video) {
    return video ? asVideo(video)->frameCount() : 0;
}

MOVIRA_API unsigned int qlGetFrameByteSize(void* video) {
    return video ? asVideo(video)->frameByteSize() : 0;
}

MOVIRA_API double qlGetFrameRate(void* video) { return video ? asVideo(video)->frameRate() : 0.0; }

// Either output may be null when the caller wants just the other. With a null video the result is
// 0 and both are left untouched.
MOVIRA_API int qlGetPixelAspect(void* video, unsigned int* num, unsigned int* den) {
    if (!video) return 0;
    // In lowest terms, and 1:1 where the file states none or an absurd one.
    const AVRational aspect = asVideo(video)->pixelAspect();
    if (num) *num = static_cast<unsigned int>(aspect.num);
    if (den) *den = static_cast<unsigned int>(aspect.den);
    return 1;
}

MOVIRA_API void qlSetPositionFrame(void* video, unsigned int frame) {
    guarded([&] {
        if (video) asVideo(video)->setPosition(frame);
    });
}

// Gives 1 only if both pointers are set and copyFrame succeeds; a refusal and an exception both
// come out as 0.
MOVIRA_API int qlCopyFrame(void* video, unsigned int frame, unsigned char* buffer) {
    return guarded<int>(
        0, [&] { return video && buffer && asVideo(video)->copyFrame(frame, buffer) ? 1 : 0; });
}

MOVIRA_API unsigned int qlGetGroupStart(void* video, unsigned int frame) {
    return guarded<unsigned int>(0, [&] { return video ? asVideo(video)->groupStart(frame) : 0u; });
}

MOVIRA_API int qlIsIntraOnly(void* video) { return video && asVideo(video)->isIntraOnly() ? 1 : 0; }

MOVIRA_API unsigned int qlGetCompactKind(void* video) {
    return video ? asVideo(video)->compactKind() : 0;
}

// Needs no video handle, only the bytes of a compact frame. When textureOf refuses them no output
// is written, so the caller must look at the result before using any.
MOVIRA_API int qlGetCompactTexture(const unsigned char* compact, unsigned int compactBytes,
                                   unsigned int* kind, unsigned int* width, unsigned int* height,
                                   const unsigned char** blocks, unsigned int* blockBytes) {
    movira::TextureView view;
    if (!movira::textureOf(compact, compactBytes, view)) return 0;
    if (kind) *kind = view.texture;
    if (width) *width = static_cast<unsigned int>(view.width);
    if (height) *height = static_cast<unsigned int>(view.height);
    if (blocks) *blocks = view.blocks;
    if (blockBytes) *blockBytes = view.bytes;
    return 1;
}

MOVIRA_API unsigned int qlGetCompactByteSize(void* video) {
    return video ? asVideo(video)->compactBytes() : 0;
}

// The result of copyCompact is passed on as it is, where qlCopyFrame turns its own into 1 or 0.
MOVIRA_API int qlCopyCompactFrame(void* video, unsigned int frame, unsigned char* buffer) {
    return guarded<int>(
        0, [&] { return video && buffer ? asVideo(video)->copyCompact(frame, buffer) : 0; });
}

MOVIRA_API int qlExpandFrame(const unsigned char* compact, unsigned int compactBytes,
                             unsigned char* bitmap, unsigned int bitmapBytes) {
    return guarded<int>(0, [&] {
        return movira::expandCompact(compact, compactBytes, bitmap, bitmapBytes) ? 1 : 0;
    });
}

// The monotonic clock does not jump when the wall clock is set, but its origin is arbitrary, so
// only the difference of two results means anything. 12 s and 500000000 ns give 12.5.
MOVIRA_API double qlGetTime(void) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // extern "C"
