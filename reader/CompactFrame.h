#pragma once
// The compact form of a frame: the decoder's picture, unconverted, in one
// caller-owned buffer, and its expansion into the bitmap layout.
//
// Layout (native byte order; read only by this library, in the process
// that wrote it):
//
//   offset 0   CompactHeader (64 bytes): what the planes are and what
//              bitmap they expand to
//   dataOffset the picture's planes one after another, as
//              av_image_fill_arrays lays them out with rows aligned to 64
//              bytes (a paletted format's palette last); dataOffset is
//              chosen when writing so that the planes start on a 64-byte
//              boundary in memory, at most 64 bytes after the header
//   then       zeros to the buffer's end, at least 64 bytes wherever the
//              buffer lies: the converter may read a few bytes past the
//              last row
//
// A buffer of compactBytes(geometry) bytes holds any frame of that
// geometry. Expanding gives exactly what BitmapConverter gives for the
// decoder's own frame: the same converter, fed the same picture.

#include <cstdint>

#include "FfmpegPtr.h"

namespace movira {

// What every compact frame of one video has in common: the decoded
// picture's size and pixel format. It expands to a bitmap of that size.
struct CompactGeometry {
    int width = 0;
    int height = 0;
    int format = AV_PIX_FMT_NONE;
};

struct CompactHeader {
    uint32_t magic;
    uint32_t totalBytes;  // the buffer's size, as made for this geometry
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t colorspace;
    int32_t colorRange;
    int32_t bitmapWidth;  // the picture's size again: what it expands to
    int32_t bitmapHeight;
    uint32_t dataOffset;  // where the planes begin, from the buffer's start
    uint32_t reserved[6];
};
static_assert(sizeof(CompactHeader) == 64);

// Bytes of a compact frame of this geometry; 0 when it has none (a
// format without planes to copy, a size past 2 GiB).
uint32_t compactBytes(const CompactGeometry& geometry);

// The geometry of frame's picture.
CompactGeometry geometryOf(const AVFrame& frame);

// Writes frame into buffer (compactBytes(geometry) bytes). False, with the
// buffer untouched, when the frame's picture is not of that geometry.
bool writeCompact(const AVFrame& frame, const CompactGeometry& geometry, uint8_t* buffer);

// Converts a compact frame into the bitmap layout, on this thread's own
// converter. False when the bytes do not hold a compact frame of
// compactBytes bytes that expands to bitmapBytes bytes, or when the
// conversion fails.
bool expandCompact(const uint8_t* compact, uint32_t compactBytes, uint8_t* bitmap,
                   uint32_t bitmapBytes);

}  // namespace movira
