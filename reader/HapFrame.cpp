/*
 * Turns one packed Hap frame into the compressed texture blocks it carries; the blocks themselves
 * are not decoded to pixels. unpack takes the outer section off the packet, checks its texture
 * kind, then either undoes the body as one piece or hands it to unpackChunks, which reads tables
 * describing separately packed chunks and undoes them one after another. Nothing is shared between
 * calls, and input sizes are checked before the bytes they cover are read. The output must be
 * filled exactly: the caller's outBytes is compared with what the packet yields, and both too much
 * and too little are errors.
 */
#include "HapFrame.h"

#include <snappy-c.h>

#include <cstring>
#include <vector>

namespace movira::hap {

namespace {

// The first character lands in the lowest byte, so 'H','a','p','1' gives 0x31706148. The casts
// through uint8_t keep a negative char from spreading its sign into the higher bytes. It must stay
// constexpr, since textureForTag uses it in case labels.
constexpr uint32_t tag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// One value can appear twice because the place it is read from differs: the low four bits of a
// frame's type name the texture, the high four the packing. 0xBB is thus Snappy over Dxt1. Entries
// of the compressor table use kNone and kSnappy as whole bytes.
enum : uint8_t {
    kDxt1 = 0x0B,
    kDxt5 = 0x0E,
    kYCoCgDxt5 = 0x0F,
    kNone = 0x0A,
    kSnappy = 0x0B,
    kComplex = 0x0C,
    kInstructions = 0x01,
    kCompressorTable = 0x02,
    kSizeTable = 0x03,
    kOffsetTable = 0x04,
};

// More chunks than this are not made by any encoder (FFmpeg's stops at 64)
// and would only cost memory for the tables.
constexpr size_t kMaxChunks = 1024;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A run of bytes being read: sections are taken off its front.
struct Bytes {
    const uint8_t* data;
    size_t size;
};

struct Section {
    uint8_t type = 0;
    Bytes body{nullptr, 0};
};

// Takes the next section off in; false when its header or body runs past.
bool takeSection(Bytes& in, Section& out) {
    // The first three bytes are the body size, low byte first, and the fourth is the type. A size
    // of zero means that the real size follows in four more bytes, so 05 00 00 0B has a 4-byte
    // header and a 5-byte body.
    if (in.size < 4) return false;
    size_t header = 4;
    size_t size = in.data[0] | size_t{in.data[1]} << 8 | size_t{in.data[2]} << 16;
    out.type = in.data[3];
    if (size == 0) {
        if (in.size < 8) return false;
        size = le32(in.data + 4);
        header = 8;
    }
    // The header is known to fit here, so the subtraction cannot wrap, while adding header to a
    // size from the packet could where size_t has 32 bits.
    if (size > in.size - header) return false;
    out.body = {in.data + header, size};
    in.data += header + size;
    in.size -= header + size;
    return true;
}

uint8_t textureType(Texture texture) {
    switch (texture) {
    case Texture::Dxt1: return kDxt1;
    case Texture::Dxt5: return kDxt5;
    case Texture::YCoCgDxt5: return kYCoCgDxt5;
    case Texture::None: break;
    }
    return 0;
}

// One chunk undone into out (exactly outBytes bytes).
Error undo(uint8_t compressor, Bytes chunk, uint8_t* out, size_t outBytes) {
    if (compressor == kNone) {
        if (chunk.size != outBytes) return Error::WrongSize;
        if (outBytes > 0) std::memcpy(out, chunk.data, outBytes);
        return Error::None;
    }
    if (compressor != kSnappy) return Error::UnknownCompressor;
    const char* in = reinterpret_cast<const char*>(chunk.data);
    size_t length = 0;
    if (snappy_uncompressed_length(in, chunk.size, &length) != SNAPPY_OK) return Error::BadChunk;
    // Checked before unpacking, since the length comes from the packet and out has room for
    // outBytes only.
    if (length != outBytes) return Error::WrongSize;
    if (snappy_uncompress(in, chunk.size, reinterpret_cast<char*>(out), &length) != SNAPPY_OK ||
        length != outBytes)
        return Error::BadChunk;
    return Error::None;
}

struct Chunk {
    uint8_t compressor = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Fills one field of every chunk through put. The first table read sets the number of chunks and
// later ones must agree: a 12-byte table of 4-byte entries makes 3 chunks, so a compressor table
// beside it must have 3 bytes. The count is bounded before the vector grows.
Error readTable(Bytes body, size_t entryBytes, std::vector<Chunk>& chunks, bool& isFirst,
                void (*put)(Chunk&, const uint8_t*)) {
    if (body.size % entryBytes != 0) return Error::BadInstructions;
    const size_t count = body.size / entryBytes;
    if (count == 0 || count > kMaxChunks) return Error::BadInstructions;
    if (isFirst)
        chunks.resize(count);
    else if (chunks.size() != count)
        return Error::BadInstructions;
    isFirst = false;
    for (size_t i = 0; i < count; ++i) put(chunks[i], body.data + i * entryBytes);
    return Error::None;
}

Error unpackChunks(Bytes body, uint8_t* out, size_t outBytes) {
    Section instructions;
    if (!takeSection(body, instructions)) return Error::Truncated;
    if (instructions.type != kInstructions) return Error::BadInstructions;
    // What follows the instructions is where the chunks lie.
    const Bytes chunkData = body;
    std::vector<Chunk> chunks;
    bool isFirst = true;
    bool hasCompressors = false, hasSizes = false, hasOffsets = false;
    Bytes tables = instructions.body;
    while (tables.size > 0) {
        Section table;
        if (!takeSection(tables, table)) return Error::Truncated;
        Error e = Error::None;
        switch (table.type) {
        case kCompressorTable:
            e = readTable(table.body, 1, chunks, isFirst,
                          [](Chunk& c, const uint8_t* p) { c.compressor = *p; });
            hasCompressors = true;
            break;
        case kSizeTable:
            e = readTable(table.body, 4, chunks, isFirst,
                          [](Chunk& c, const uint8_t* p) { c.size = le32(p); });
            hasSizes = true;
            break;
        case kOffsetTable:
            e = readTable(table.body, 4, chunks, isFirst,
                          [](Chunk& c, const uint8_t* p) { c.offset = le32(p); });
            hasOffsets = true;
            break;
        default: break;  // a table of a later version: not needed here
        }
        if (e != Error::None) return e;
    }
    // Offsets may be left out, but compressors and sizes may not. Passing this also means that
    // there is at least one chunk.
    if (!hasCompressors || !hasSizes) return Error::BadInstructions;
    if (!hasOffsets) {
        // Without offsets the chunks lie back to back: sizes 100, 50 and 70 give offsets 0, 100
        // and 150. The 64-bit sum lets an offset too large for the field be refused instead of
        // wrapping.
        uint64_t running = 0;
        for (Chunk& c : chunks) {
            if (running > UINT32_MAX) return Error::BadChunk;
            c.offset = static_cast<uint32_t>(running);
            running += c.size;
        }
    }
    // Each chunk's size undone first, so that the texture is known to be
    // filled exactly before a byte is written.
    std::vector<size_t> lengths(chunks.size());
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        // Widened to 64 bits because offset plus size can exceed 32 bits and wrap to a small,
        // passing value.
        if (uint64_t{c.offset} + c.size > chunkData.size) return Error::BadChunk;
        const char* in = reinterpret_cast<const char*>(chunkData.data + c.offset);
        if (c.compressor == kNone) {
            lengths[i] = c.size;
        } else if (c.compressor == kSnappy) {
            if (snappy_uncompressed_length(in, c.size, &lengths[i]) != SNAPPY_OK)
                return Error::BadChunk;
        } else {
            return Error::UnknownCompressor;
        }
        // Comparing with the room left keeps total at or below outBytes, so neither this
        // subtraction nor the sum can wrap.
        if (lengths[i] > outBytes - total) return Error::WrongSize;
        total += lengths[i];
    }
    if (total != outBytes) return Error::WrongSize;
    // Output follows table order, wherever the offsets place the packed bytes. A chunk that fails
    // here leaves the earlier ones already written to out.
    size_t at = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        const Error e =
            undo(c.compressor, {chunkData.data + c.offset, c.size}, out + at, lengths[i]);
        if (e != Error::None) return e;
        at += lengths[i];
    }
    return Error::None;
}

}  // namespace

Texture textureForTag(uint32_t codecTag) {
    switch (codecTag) {
    case tag('H', 'a', 'p', '1'): return Texture::Dxt1;
    case tag('H', 'a', 'p', '5'): return Texture::Dxt5;
    case tag('H', 'a', 'p', 'Y'): return Texture::YCoCgDxt5;
    default: return Texture::None;
    }
}

size_t textureBytes(Texture texture, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Blocks cover 4 by 4 pixels and partial ones count whole: a width of 5 takes 2 blocks. 1920
    // by 1080 is 480 * 270 = 129600 blocks, or 1036800 bytes at 8 bytes each.
    const size_t blocks = ((size_t(width) + 3) / 4) * ((size_t(height) + 3) / 4);
    switch (texture) {
    case Texture::Dxt1: return blocks * 8;
    case Texture::Dxt5:
    case Texture::YCoCgDxt5: return blocks * 16;
    case Texture::None: break;
    }
    return 0;
}

Error unpack(const uint8_t* data, size_t size, Texture texture, uint8_t* out, size_t outBytes) {
    if (!data || !out) return Error::Truncated;
    Bytes in{data, size};
    Section frame;
    if (!takeSection(in, frame)) return Error::Truncated;
    // Texture::None needs its own test: textureType gives 0 for it, which would match a frame
    // whose low four bits are 0.
    if ((frame.type & 0x0F) != textureType(texture) || texture == Texture::None)
        return Error::OtherTexture;
    const uint8_t stage = frame.type >> 4;
    if (stage == kComplex) return unpackChunks(frame.body, out, outBytes);
    if (stage != kNone && stage != kSnappy) return Error::UnknownCompressor;
    return undo(stage, frame.body, out, outBytes);
}

}  // namespace movira::hap
