// The HAP section reader on frames built by hand: every second stage and
// chunk layout gives the texture byte for byte, and every kind of damage is
// refused with its reason (the reader's symbols stay inside the library, so
// the test compiles it).

#include <gtest/gtest.h>
#include <snappy-c.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HapFrame.h"

namespace {

using movira::hap::Error;
using movira::hap::Texture;
using Bytes = std::vector<uint8_t>;

// Wraps a body in a section header with its size stored low byte first. The short header is three
// size bytes and the type, so 16 bytes of type 0xAB begin 10 00 00 AB. The long one sets those
// three bytes to zero and puts a 32-bit size after the type. Zero is thus the mark of the long
// form: a short section needs a body of 1 to 0xFFFFFF bytes.
Bytes section(uint8_t type, const Bytes& body, bool isLong = false) {
    Bytes out;
    const auto size = static_cast<uint32_t>(body.size());
    // The header's bytes in their order, a row as the layout gives them.
    // clang-format off
    if (isLong) {
        out = {0, 0, 0, type, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
               uint8_t(size >> 24)};
    } else {
        out = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), type};
    }
    // clang-format on
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The left side is taken by value, so appending leaves the caller's bytes alone and sums can be
// chained.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shifts write the low byte first whatever the host's byte order: 17 becomes 11 00 00 00.
Bytes le32s(const std::vector<uint32_t>& values) {
    Bytes out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

Bytes snappy(const Bytes& in) {
    // Goes in as the room in the buffer and comes back as the bytes written; the resize below then
    // cuts the unused tail, which would otherwise count as part of the chunk.
    size_t length = snappy_max_compressed_length(in.size());
    Bytes out(length);
    snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(),
                    reinterpret_cast<char*>(out.data()), &length);
    out.resize(length);
    return out;
}

// The texture of an 8x4 DXT1 picture: two blocks, 16 bytes.
const Bytes& texture() {
    static const Bytes t = [] {
        Bytes bytes(16);
        // 37 is odd, so the 16 values all differ (5, 42, 79, ...). Chunks swapped or put at the
        // wrong place therefore can't pass for the right texture.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 5);
        return bytes;
    }();
    return t;
}
Bytes firstHalf() { return Bytes(texture().begin(), texture().begin() + 8); }
Bytes secondHalf() { return Bytes(texture().begin() + 8, texture().end()); }

// Two chunks, the first stored, the second Snappy-compressed.
Bytes chunked(const Bytes& tables, const Bytes& chunks) {
    // The instructions come first, in a section of their own; the chunks' bytes follow with no
    // header, and chunk offsets count from there.
    return section(0xCB, section(0x01, tables) + chunks);
}
// One entry per chunk in each table: a byte for its second stage (0x0A stored, 0x0B Snappy), then
// its size as it lies in the frame, so secondSize is the compressed length, not 8.
Bytes twoChunkTables(bool withOffsets, uint32_t secondSize) {
    Bytes tables = section(0x02, {0x0A, 0x0B}) + section(0x03, le32s({8, secondSize}));
    // Offsets stay in chunk order while the bytes are swapped: the first chunk begins after the
    // second one's secondSize bytes, the second at 0.
    if (withOffsets) tables = tables + section(0x04, le32s({secondSize, 0}));
    return tables;
}

struct Case {
    std::string name;
    Bytes frame;
    Error expected;
};

std::vector<Case> cases() {
    const Bytes second = snappy(secondHalf());
    // Measured rather than written as a number, since the compressed length is up to the Snappy
    // library.
    const auto n = static_cast<uint32_t>(second.size());
    // In the outer type the low four bits name the texture (0xB is the one asked for) and the high
    // four the second stage: 0xA stored, 0xB Snappy, 0xC chunks. Most damage misses by little: a
    // size of 17 over 16 bytes, or offset 1 plus size 16, which ends at 17. Sizes of 16 and 8 make
    // 24 bytes for a 16-byte texture.
    return {
        {"stored", section(0xAB, texture()), Error::None},
        {"stored_long_header", section(0xAB, texture(), true), Error::None},
        {"snappy", section(0xBB, snappy(texture())), Error::None},
        {"chunks_in_a_row", chunked(twoChunkTables(false, n), firstHalf() + second), Error::None},
        // The offset table puts the second chunk first in the bytes.
        {"chunks_by_offset", chunked(twoChunkTables(true, n), second + firstHalf()), Error::None},
        {"empty", {}, Error::Truncated},
        {"short_header", {16, 0, 0}, Error::Truncated},
        {"short_long_header", {0, 0, 0, 0xAB, 16}, Error::Truncated},
        {"body_past_the_end", Bytes{17, 0, 0, 0xAB} + texture(), Error::Truncated},
        {"long_size_past_the_end", Bytes{0, 0, 0, 0xAB, 0xff, 0xff, 0xff, 0xff} + texture(),
         Error::Truncated},
        {"other_texture", section(0xAE, texture()), Error::OtherTexture},
        {"two_textures", section(0x0D, section(0xAF, texture())), Error::OtherTexture},
        {"unknown_second_stage", section(0xDB, texture()), Error::UnknownCompressor},
        {"texture_too_short", section(0xAB, firstHalf()), Error::WrongSize},
        {"texture_too_long", section(0xAB, texture() + firstHalf()), Error::WrongSize},
        {"snappy_of_wrong_size", section(0xBB, snappy(firstHalf())), Error::WrongSize},
        {"not_snappy", section(0xBB, Bytes(16, 0xff)), Error::BadChunk},
        {"no_instructions", section(0xCB, section(0x02, {0x0A})), Error::BadInstructions},
        {"no_size_table", chunked(section(0x02, {0x0A}), texture()), Error::BadInstructions},
        {"no_compressor_table", chunked(section(0x03, le32s({16})), texture()),
         Error::BadInstructions},
        {"tables_disagree",
         chunked(section(0x02, {0x0A}) + section(0x03, le32s({8, 8})), texture()),
         Error::BadInstructions},
        {"size_table_not_whole",
         chunked(section(0x02, {0x0A}) + section(0x03, {16, 0, 0}), texture()),
         Error::BadInstructions},
        {"table_past_instructions", section(0xCB, section(0x01, Bytes{8, 0, 0, 0x02, 0x0A})),
         Error::Truncated},
        {"chunk_past_the_end",
         chunked(section(0x02, {0x0A}) + section(0x03, le32s({17})), texture()), Error::BadChunk},
        {"offset_past_the_end",
         chunked(section(0x02, {0x0A}) + section(0x03, le32s({16})) + section(0x04, le32s({1})),
                 texture()),
         Error::BadChunk},
        {"unknown_chunk_stage",
         chunked(section(0x02, {0x0C}) + section(0x03, le32s({16})), texture()),
         Error::UnknownCompressor},
        {"chunks_short_of_the_texture",
         chunked(section(0x02, {0x0A}) + section(0x03, le32s({8})), firstHalf()), Error::WrongSize},
        {"chunks_past_the_texture",
         chunked(section(0x02, {0x0A, 0x0A}) + section(0x03, le32s({16, 8})),
                 texture() + firstHalf()),
         Error::WrongSize},
    };
}

TEST(HapFrameTest, TextureComesOutWholeOrTheFrameIsRefusedWithItsReason) {
    // Fatal on purpose: the output buffer below is fixed at 16 bytes, two blocks of 8.
    ASSERT_EQ(movira::hap::textureBytes(Texture::Dxt1, 8, 4), 16u);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Exactly the texture's bytes and the frame's: the sanitizer build
        // sees any byte touched outside them.
        std::vector<uint8_t> out(16, 0);
        // A fresh copy, because a frame put together by inserts may own spare capacity, where a
        // read past its end would go unnoticed.
        const std::vector<uint8_t> frame = c.frame;
        const Error e = movira::hap::unpack(frame.empty() ? nullptr : frame.data(), frame.size(),
                                            Texture::Dxt1, out.data(), out.size());
        // Compared as integers so that a mismatch prints both codes.
        EXPECT_EQ(static_cast<int>(e), static_cast<int>(c.expected));
        // For a refused frame only the reason is checked, not what was left in the output.
        if (c.expected == Error::None) {
            EXPECT_EQ(out, texture());
        }
    }
}

// Tags hold their first character in the lowest byte: 0x31706148 is 48 61 70 31 in memory, "Hap1".
TEST(HapFrameTest, TexturesOfTheCodecTagsAndTheirSizes) {
    EXPECT_EQ(movira::hap::textureForTag(0x31706148), Texture::Dxt1);       // Hap1
    EXPECT_EQ(movira::hap::textureForTag(0x35706148), Texture::Dxt5);       // Hap5
    EXPECT_EQ(movira::hap::textureForTag(0x59706148), Texture::YCoCgDxt5);  // HapY
    EXPECT_EQ(movira::hap::textureForTag(0x4d706148), Texture::None);       // HapM: two textures
    // Partial blocks count whole.
    EXPECT_EQ(movira::hap::textureBytes(Texture::Dxt1, 5, 3), 16u);
    // 5x3 pixels take 2x1 blocks of 4x4, at 16 bytes each here against 8 for DXT1.
    EXPECT_EQ(movira::hap::textureBytes(Texture::YCoCgDxt5, 5, 3), 32u);
    // No width means no blocks, so the size is 0 and isn't rounded up to one block.
    EXPECT_EQ(movira::hap::textureBytes(Texture::Dxt5, 0, 3), 0u);
}

}  // namespace
