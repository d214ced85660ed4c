// Intra-only clips and HAP's textures: which clips are told intra-only (and
// start each frame's stretch at the frame itself), HAP frames handed out in
// the compact form as their texture blocks (kind and size in the header),
// and every frame, bitmap and expanded texture alike, exactly the ffmpeg
// tool's decode of the same file, in every order of access.

#include <gtest/gtest.h>
#include <movira.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExactCheck.h"
#include "ExactClips.h"
#include "MoviraVideo.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ExactClip;

struct HapCase {
    ExactClip clip;       // made at a size of whole blocks
    int width, height;    // the picture's size: up to 3 less than the clip's
    unsigned texture;     // QL_TEXTURE_*
    unsigned blockBytes;  // bytes per 4x4 block
};

void put16(std::vector<char>& file, size_t at, int value) {
    file.at(at) = static_cast<char>(value >> 8);
    file.at(at + 1) = static_cast<char>(value & 0xff);
}

// The clip with a picture size that is not of whole blocks. FFmpeg's HAP
// encoder only takes multiples of 4, but a HAP file may say any size (the
// texture's last blocks are then padding): the size the MOV file states,
// in its track header and its sample description, is written over.
fs::path clipOfSize(const ExactClip& clip, int width, int height) {
    const fs::path made = testsupport::exactClipPath(clip);
    if (width == clip.width && height == clip.height) return made;
    const fs::path target =
        made.parent_path() / (made.stem().string() + "-" + std::to_string(width) + "x" +
                              std::to_string(height) + ".mov");
    return testsupport::madeOnce(target, [&](const fs::path& work) {
        std::ifstream in(made, std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
        const std::string bytes(file.begin(), file.end());
        const size_t tkhd = bytes.find("tkhd");
        const size_t entry = bytes.find("Hap", bytes.find("stsd"));
        if (tkhd == std::string::npos || entry == std::string::npos)
            throw std::runtime_error("no track header or HAP sample entry in " + made.string());
        // tkhd (version 0): width and height in 16.16 after the matrix.
        put16(file, tkhd + 76, width);
        put16(file, tkhd + 80, height);
        // The visual sample entry: width and height after 24 bytes.
        put16(file, entry + 28, width);
        put16(file, entry + 30, height);
        const fs::path out = work / target.filename();
        std::ofstream(out, std::ios::binary).write(file.data(), static_cast<long>(file.size()));
        return out;
    });
}

// Widths not a multiple of 4 (the texture's last column of blocks is
// padded) and a multiple of 64; chunked frames (decode instructions).
const std::vector<HapCase>& hapCases() {
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    static const std::vector<HapCase> cases = {
        {{"hap_64", "mov", 64, 48, 12, "-c:v hap -format hap"}, 64, 48, QL_TEXTURE_DXT1, 8},
        {{"hap_odd", "mov", 72, 40, 12, "-c:v hap -format hap"}, 70, 38, QL_TEXTURE_DXT1, 8},
        {{"hap_chunks", "mov", 128, 64, 12, "-c:v hap -format hap -chunks 4"}, 128, 64,
         QL_TEXTURE_DXT1, 8},
        {{"hap_alpha_odd", "mov", 68, 44, 12, "-c:v hap -format hap_alpha"}, 65, 42,
         QL_TEXTURE_DXT5, 16},
        {{"hap_q_64", "mov", 128, 72, 12, "-c:v hap -format hap_q"}, 128, 72,
         QL_TEXTURE_DXT5_YCOCG, 16},
        {{"hap_q_odd_chunks", "mov", 104, 60, 12, "-c:v hap -format hap_q -chunks 4"}, 102, 57,
         QL_TEXTURE_DXT5_YCOCG, 16},
        {{"hap_q_uncompressed", "mov", 64, 40, 8, "-c:v hap -format hap_q -compressor none"}, 64,
         40, QL_TEXTURE_DXT5_YCOCG, 16},
    };
    // clang-format on
    return cases;
}

void PrintTo(const HapCase& c, std::ostream* os) { *os << c.clip.name; }

class HapTest : public testing::TestWithParam<HapCase> {};

// A texture of the wrong kind or size would be drawn as garbage; a frame
// expanded from it that differs from the bitmap (or either from ffmpeg's
// decode) breaks the frames kept ahead.
TEST_P(HapTest, CompactFramesAreTheTextureAndExpandToTheExactDecode) {
    const HapCase& c = GetParam();
    const fs::path path = clipOfSize(c.clip, c.width, c.height);
    const auto& ref = testsupport::referenceDecode(path, c.width, c.height);
    const auto video = testsupport::openVideo(path);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(c.width));
    ASSERT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(c.height));
    ASSERT_EQ(qlGetFrameCount(video.get()), ref.digests.size());
    EXPECT_EQ(qlIsIntraOnly(video.get()), 1);
    EXPECT_TRUE(video.isIntraOnly());

    EXPECT_EQ(qlGetCompactKind(video.get()), c.texture);
    const unsigned blocks = ((c.width + 3) / 4) * ((c.height + 3) / 4);
    std::vector<unsigned char> compact(qlGetCompactByteSize(video.get()));
    ASSERT_EQ(qlCopyCompactFrame(video.get(), 5, compact.data()), 1);
    unsigned kind = 99, width = 0, height = 0, bytes = 0;
    const unsigned char* texture = nullptr;
    ASSERT_EQ(qlGetCompactTexture(compact.data(), static_cast<unsigned>(compact.size()), &kind,
                                  &width, &height, &texture, &bytes),
              1);
    EXPECT_EQ(kind, c.texture);
    EXPECT_EQ(width, static_cast<unsigned>(c.width));
    EXPECT_EQ(height, static_cast<unsigned>(c.height));
    EXPECT_EQ(bytes, blocks * c.blockBytes);
    ASSERT_NE(texture, nullptr);
    EXPECT_GE(texture, compact.data());
    EXPECT_LE(texture + bytes, compact.data() + compact.size());
    // A damaged header is not taken for a texture.
    EXPECT_EQ(qlGetCompactTexture(compact.data(), static_cast<unsigned>(compact.size()) - 1, &kind,
                                  nullptr, nullptr, nullptr, nullptr),
              0);

    for (const char* order : {"random", "backwards"})
        readertest::expectExactInOrder(video.get(), ref, testsupport::accessOrder(order));
}

INSTANTIATE_TEST_SUITE_P(Formats, HapTest, testing::ValuesIn(hapCases()),
                         [](const testing::TestParamInfo<HapCase>& info) {
                             return info.param.clip.name;
                         });

// Catches a damaged HAP frame that crashes the section reader, or whose
// texture is handed out although it does not decode (or another texture
// than the decoder makes of it): bytes all over the frames after the first
// are changed (one in 40, in the file's media data). A compact frame is
// written only for a frame whose sections hold the whole texture; where the
// decoder decodes the frame, it expands to its very pixels, and where it
// does not, the bitmap functions fail too.
TEST(HapDamageTest, DamagedFramesAreRefusedOrExpandToWhatTheDecoderMakesOfThem) {
    const ExactClip clean{
        "hap_q_damaged_source", "mov", 64, 48, 24, "-c:v hap -format hap_q -chunks 2"};
    const fs::path source = testsupport::exactClipPath(clean);
    const fs::path damaged = testsupport::madeOnce(
        source.parent_path() / (source.stem().string() + "-damaged.mov"),
        [&](const fs::path& work) {
            std::ifstream in(source, std::ios::binary);
            std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
            const std::string bytes(file.begin(), file.end());
            const size_t mdat = bytes.find("mdat");
            if (mdat == std::string::npos || mdat < 4)
                throw std::runtime_error("no media data in " + source.string());
            const auto byteAt = [&](size_t at) { return static_cast<uint8_t>(file.at(at)); };
            const size_t end =
                mdat - 4 +
                ((size_t{byteAt(mdat - 4)} << 24) | (size_t{byteAt(mdat - 3)} << 16) |
                 (size_t{byteAt(mdat - 2)} << 8) | byteAt(mdat - 1));
            // Frame 0 stays whole (the clip must open): its section's size,
            // 24 bits or (when they are 0) 32 bits after the type.
            const size_t first = mdat + 4;
            const auto le = [&](size_t at, int count) {
                size_t v = 0;
                for (int i = 0; i < count; ++i) v |= size_t{byteAt(at + i)} << (8 * i);
                return v;
            };
            const size_t short24 = le(first, 3);
            const size_t firstBytes = short24 != 0 ? 4 + short24 : 8 + le(first + 4, 4);
            for (size_t at = first + firstBytes; at < std::min(end, file.size()); at += 40)
                file[at] = static_cast<char>(file[at] ^ (0x5a + at % 7));
            const fs::path out = work / "damaged.mov";
            std::ofstream(out, std::ios::binary).write(file.data(), static_cast<long>(file.size()));
            return out;
        });
    const auto video = testsupport::openVideo(damaged);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetCompactKind(video.get()), unsigned{QL_TEXTURE_DXT5_YCOCG});
    const unsigned bitmapBytes = qlGetFrameByteSize(video.get());
    std::vector<unsigned char> compact(qlGetCompactByteSize(video.get()));
    std::vector<unsigned char> bitmap(bitmapBytes), expanded(bitmapBytes);
    int refused = 0, written = 0;
    for (unsigned n = 0; n < qlGetFrameCount(video.get()); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const int made = qlCopyCompactFrame(video.get(), n, compact.data());
        const int decoded = qlCopyFrame(video.get(), n, bitmap.data());
        if (made != 1) {
            ++refused;
            // -1: decoded, but no texture to hand out; 0: not decoded.
            EXPECT_EQ(made == -1, decoded == 1);
            continue;
        }
        ++written;
        const int expandedOk = qlExpandFrame(compact.data(), static_cast<unsigned>(compact.size()),
                                             expanded.data(), bitmapBytes);
        EXPECT_EQ(expandedOk, decoded);
        if (expandedOk == 1 && decoded == 1) {
            EXPECT_EQ(expanded, bitmap);
        }
    }
    // The noise must have damaged some frames and left others whole.
    EXPECT_GT(refused, 0);
    EXPECT_GT(written, 0);
}

struct IntraCase {
    ExactClip clip;
    bool isIntraOnly;
};

void PrintTo(const IntraCase& c, std::ostream* os) { *os << c.clip.name; }

class IntraOnlyTest : public testing::TestWithParam<IntraCase> {};

// Intra-only codecs, a clip of key frames alone in a codec that could
// reorder, and clips with groups of pictures (which must not be taken for
// intra-only: their frames need the ones before).
TEST_P(IntraOnlyTest, EachFrameIsItsOwnStretchExactlyWhenEveryFrameIsAKeyFrame) {
    const IntraCase& c = GetParam();
    const auto& ref = testsupport::referenceDecode(c.clip);
    const auto video = testsupport::openVideo(testsupport::exactClipPath(c.clip));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(qlIsIntraOnly(video.get()), c.isIntraOnly ? 1 : 0);
    EXPECT_EQ(qlGetCompactKind(video.get()), unsigned{QL_TEXTURE_NONE});
    const unsigned count = qlGetFrameCount(video.get());
    unsigned ownStretch = 0;
    for (unsigned n = 0; n < count; ++n) ownStretch += qlGetGroupStart(video.get(), n) == n;
    if (c.isIntraOnly)
        EXPECT_EQ(ownStretch, count);
    else
        EXPECT_LT(ownStretch, count);
    readertest::expectExactInOrder(video.get(), ref, testsupport::accessOrder("backward_jumps"));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, IntraOnlyTest,
    testing::Values(
        IntraCase{{"intra_mjpeg", "avi", 64, 48, 20, "-c:v mjpeg -q:v 3"}, true},
        IntraCase{{"intra_prores", "mov", 64, 48, 20, "-c:v prores_ks -profile:v 0"}, true},
        IntraCase{{"intra_dnxhr", "mov", 256, 144, 12, "-c:v dnxhd -profile:v dnxhr_lb"}, true},
        IntraCase{{"intra_h264_keys", "mp4", 64, 48, 20, "-c:v libx264 -pix_fmt yuv420p -g 1"},
                  true},
        IntraCase{{"groups_h264", "mp4", 64, 48, 20, "-c:v libx264 -pix_fmt yuv420p -g 8 -bf 2"},
                  false},
        IntraCase{{"groups_mpeg4", "avi", 64, 48, 20, "-c:v mpeg4 -g 6"}, false}),
    [](const testing::TestParamInfo<IntraCase>& info) { return info.param.clip.name; });

TEST(IntraOnlyTest, NullVideoIsNotIntraOnlyNorHasATexture) {
    EXPECT_EQ(qlIsIntraOnly(nullptr), 0);
    EXPECT_EQ(qlGetCompactKind(nullptr), 0u);
}

}  // namespace
