// The prepared clip shows the picture as filmed, frame for frame: turned
// upright by the display matrix, in square pixels, deinterlaced, at sizes
// HAP can hold (edges added up to multiples of 4), with the source's frame
// count and rate; each frame against the ffmpeg tool's rendering of the
// source as filmed, pixel by pixel (HAP's texture compression allows a small
// mean difference, nothing like a turned, squeezed or combed picture).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FilmedClips.h"
#include "MoviraVideo.h"
#include "PrepareSupport.h"
#include "TempDir.h"
#include "clips.h"

namespace {

namespace fs = std::filesystem;
using namespace preparetest;

struct FilmedCase {
    const char* clip;   // of testsupport::filmedClips()
    int width, height;  // the picture as filmed, square-pixelled
    int paddedWidth;    // the prepared clip's size
    int paddedHeight;
    testsupport::DecodeOptions reference;  // the ffmpeg tool's picture as filmed
    // Where the filmed picture has the stored one's size, the stored one
    // (-autorotate 0, no filter): the prepared frames must lie clearly nearer
    // the filmed rendering than this one (combing on these small clips is a
    // difference of the size of HAP's own).
    bool isStoredComparable;
};

const FilmedCase kCases[] = {
    {"turned_90", 58, 96, 60, 96, {}, false},
    {"turned_270", 74, 130, 76, 132, {}, false},
    {"mirrored", 70, 48, 72, 48, {}, true},
    {"sar_4_3", 120, 48, 120, 48, {"", "-vf scale=120:48:flags=bicubic"}, false},
    {"h264_interlaced_tff", 100, 64, 100, 64, {"", "-vf bwdif=mode=send_frame"}, true},
    {"mpeg2_interlaced_bff", 130, 48, 132, 48, {"", "-vf bwdif=mode=send_frame"}, true},
};

// Below this difference (root mean square per byte) a frame is the same picture through
// HAP's texture compression; a turned, mirrored or unstretched one is far
// above it.
constexpr double kMostDifference = 8.0;

void PrintTo(const FilmedCase& c, std::ostream* os) { *os << c.clip; }

class PrepareFilmedTest : public testing::TestWithParam<FilmedCase> {};

// Catches a phone clip left sideways or mirrored, anamorphic pixels left
// squeezed, combing left in an interlaced clip, a size HAP cannot hold, a
// frame dropped or repeated (by the deinterlacer's delay, the encoder's
// flush) and a changed frame rate.
TEST_P(PrepareFilmedTest, ComesOutAsFilmedFrameForFrame) {
    const FilmedCase& c = GetParam();
    const auto& clip = testsupport::filmedClipNamed(c.clip);
    const testsupport::TempDir dir("prepare-filmed");
    const fs::path input = copyInto(testsupport::filmedClipPath(clip), dir, "clip");
    // ffmpeg's autorotate reads the matrix; the copy keeps it.
    const prepare::Outcome outcome = prepareFile(input);
    ASSERT_TRUE(outcome.isDone) << outcome.error;
    EXPECT_EQ(outcome.output, dir / "clip.hap.mov");
    EXPECT_EQ(outcome.format, "HAP");
    EXPECT_EQ(outcome.isPadded, c.width != c.paddedWidth || c.height != c.paddedHeight);
    EXPECT_EQ(probe(outcome.output, "codec_tag_string"), "Hap1");
    ASSERT_EQ(probe(outcome.output, "width"), std::to_string(c.paddedWidth));
    ASSERT_EQ(probe(outcome.output, "height"), std::to_string(c.paddedHeight));

    const auto source = testsupport::openVideo(input);
    const auto prepared = testsupport::openVideo(outcome.output);
    ASSERT_TRUE(source && prepared);
    EXPECT_EQ(prepared.frameCount(), source.frameCount());
    EXPECT_DOUBLE_EQ(prepared.frameRate(), source.frameRate());

    const auto reference = testsupport::decodeToBgr(input, c.width, c.height, c.reference);
    const auto got = testsupport::decodeToBgr(outcome.output, c.paddedWidth, c.paddedHeight);
    ASSERT_EQ(got.size(), reference.size());
    ASSERT_EQ(got.size(), static_cast<size_t>(clip.stored.frames));
    std::vector<std::vector<uint8_t>> stored;
    if (c.isStoredComparable)
        stored = testsupport::decodeToBgr(input, c.width, c.height, testsupport::storedOptions());
    double nearFilmed = 0, nearStored = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d =
            rmsDifference(got[i], c.paddedWidth, reference[i], c.width, c.width, c.height, 3);
        EXPECT_LT(d, kMostDifference) << "frame " << i;
        nearFilmed += d;
        if (c.isStoredComparable) {
            nearStored +=
                rmsDifference(got[i], c.paddedWidth, stored[i], c.width, c.width, c.height, 3);
        }
    }
    if (c.isStoredComparable) {
        EXPECT_LT(nearFilmed, 0.8 * nearStored);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, PrepareFilmedTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.clip); });

}  // namespace
