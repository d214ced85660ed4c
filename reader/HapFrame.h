#pragma once
// The texture inside a HAP frame: its sections parsed from the packet's
// bytes and its second stage (Snappy, per chunk) undone, so that the blocks
// can go to a GL texture as they are.
//
// Layout read (all sizes little-endian):
//
//   section header  4 bytes: a 24-bit size and a type byte; a size of 0
//                   means 8 bytes: the type byte, then a 32-bit size. The
//                   size counts the bytes after the header.
//   frame           one section whose type's low nibble names the texture
//                   (0xB DXT1, 0xE DXT5, 0xF scaled YCoCg in DXT5) and high
//                   nibble the second stage: 0xA none, 0xB Snappy, 0xC
//                   chunks described by decode instructions.
//   instructions    (0xC only) the section's data begins with a section of
//                   type 0x01 holding sections: 0x02 one compressor byte
//                   per chunk (0x0A none, 0x0B Snappy), 0x03 one 32-bit
//                   compressed size per chunk, 0x04 (optional) one 32-bit
//                   offset per chunk from the end of the instructions (else
//                   chunks follow each other). The chunks, each undone,
//                   make the texture in their order.
//
// Anything else (another texture, a container of two textures, a size that
// does not fit the bytes or the picture) is refused with its reason; nothing
// is read outside the packet nor written outside the texture.

#include <cstddef>
#include <cstdint>

namespace movira::hap {

enum class Texture : uint32_t {
    None = 0,
    Dxt1 = 1,       // HAP
    Dxt5 = 2,       // HAP Alpha
    YCoCgDxt5 = 3,  // HAP Q
};

enum class Error {
    None,
    Truncated,          // a header or table runs past the bytes given
    OtherTexture,       // not the texture this stream was opened for
    UnknownCompressor,  // a second stage this reader does not know
    BadInstructions,    // tables missing, of different lengths, or absurd
    BadChunk,           // a chunk outside the frame, or it does not decompress
    WrongSize,          // the texture is not the picture's size
};

// The texture of a stream with this codec tag (Hap1, Hap5, HapY); None for
// any other.
Texture textureForTag(uint32_t codecTag);

// Bytes of the texture of a width x height picture: 4x4 blocks of 8 (DXT1)
// or 16 bytes (DXT5); 0 for None or a size of 0.
size_t textureBytes(Texture texture, int width, int height);

// Writes the texture of the frame in data (size bytes) into out, which
// holds exactly the texture's bytes (textureBytes of the picture). out may
// be partly written when an error is returned.
Error unpack(const uint8_t* data, size_t size, Texture texture, uint8_t* out, size_t outBytes);

}  // namespace movira::hap
