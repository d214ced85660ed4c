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
//
// A HAP stream's compact frames hold its texture instead of planes: at
// dataOffset the 4x4 blocks (DXT1, DXT5 or scaled YCoCg DXT5, as the header's
// texture says) of the rows of blocks from the top, textureBytes in all,
// with the Snappy stage undone, ready for a GL texture. Expanding hands the
// blocks, unchanged, to FFmpeg's HAP decoder, so the pixels are the ones
// the decoder makes of the stream's own packet.

#include <cstdint>

#include "FfmpegPtr.h"

namespace movira {

// What every compact frame of one video has in common: the decoded
// picture's size and pixel format. It expands to a bitmap of that size.
struct CompactGeometry {
    int width = 0;
    int height = 0;
    int format = AV_PIX_FMT_NONE;
    // A HAP texture in place of planes (hap::Texture; 0: planes), and the
    // stream's codec tag that says which decoder reads it.
    uint32_t texture = 0;
    uint32_t codecTag = 0;
    // With a texture: the decoded frames' colours, for the converter.
    int colorspace = AVCOL_SPC_UNSPECIFIED;
    int colorRange = AVCOL_RANGE_UNSPECIFIED;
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
    uint32_t texture;     // hap::Texture; 0: planes
    uint32_t codecTag;    // the HAP stream's, with a texture
    uint32_t textureBytes;
    uint32_t reserved[3];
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

// The geometry of the texture compact form of a HAP stream whose decoded
// frames are like frame 0 (first); planes (texture 0) for a stream that is
// not HAP or whose texture this library does not read.
CompactGeometry textureGeometry(const AVFrame& first, uint32_t codecTag);

// Writes the texture of a HAP packet into buffer (compactBytes(geometry)
// bytes, geometry with a texture). False when the packet's sections are
// malformed or not of that texture (buffer then partly written).
bool writeTexture(const AVPacket& packet, const CompactGeometry& geometry, uint8_t* buffer);

// The texture a compact frame holds: its kind (hap::Texture; 0 for planes),
// the picture's size, and the blocks. False when the bytes are not a
// compact frame.
struct TextureView {
    uint32_t texture = 0;
    int width = 0;
    int height = 0;
    const uint8_t* blocks = nullptr;
    uint32_t bytes = 0;
};
bool textureOf(const uint8_t* compact, uint32_t compactBytes, TextureView& view);

// Converts a compact frame into the bitmap layout, on this thread's own
// converter. False when the bytes do not hold a compact frame of
// compactBytes bytes that expands to bitmapBytes bytes, or when the
// conversion fails.
bool expandCompact(const uint8_t* compact, uint32_t compactBytes, uint8_t* bitmap,
                   uint32_t bitmapBytes);

}  // namespace movira
