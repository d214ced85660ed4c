// The picture as filmed, exactly: phone clips turned upright by their
// display matrix, interlaced clips deinterlaced (bwdif, one frame per stored
// frame), HDR clips tone-mapped to SDR, and the colour matrix and range a
// clip declares, each frame in every order of access equal to the ffmpeg
// tool's own rendering of it (its default -autorotate; -vf with bwdif in
// send_frame mode, or the tone-mapping recipe) pixel by pixel, the compact form expanded too.
// Opened with QL_OPEN_STORED the same files give the stored picture (-autorotate 0, no filter).

#include <gtest/gtest.h>
#include <movira.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ExactCheck.h"
#include "ExactClips.h"
#include "FilmedClips.h"
#include "MoviraVideo.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::AccessOrder;
using testsupport::FilmedClip;
using testsupport::filmedClipPath;
using testsupport::filmedReference;
using testsupport::storedReference;
using Matrix = testsupport::DisplayMatrix;

constexpr int32_t kOne = testsupport::kMatrixOne;
constexpr int32_t kW = 1 << 30;  // 1.0 in the 2.30 column

const FilmedClip& clipNamed(const std::string& name) { return testsupport::filmedClipNamed(name); }

class ReaderFilmedTest : public testing::TestWithParam<std::tuple<std::string, int>> {};

// Catches a phone clip handed out sideways or mirrored, a turn done after
// the conversion to BGR (chroma upsampled across the other axis), combing
// left in an interlaced clip, a deinterlaced frame that after a seek lacks
// its neighbours (the previous group's last frame for a group's first), a
// frame number shifted by the filter's delay, and the wrong colour matrix
// or range; the pixel aspect of the upright picture with it.
TEST_P(ReaderFilmedTest, EveryFrameIsTheToolsRenderingAsFilmed) {
    const FilmedClip& clip = clipNamed(std::get<0>(GetParam()));
    const AccessOrder& order = testsupport::accessOrders()[std::get<1>(GetParam())];
    const auto& ref = filmedReference(clip);
    // The fixture takes the path under test: turning or deinterlacing
    // changes the picture.
    if (clip.matrix || !clip.filters.empty()) {
        ASSERT_NE(ref.digests, storedReference(clip).digests);
    }
    const auto video = testsupport::openVideo(filmedClipPath(clip));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(clip.width()));
    ASSERT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(clip.height()));
    ASSERT_EQ(qlGetFrameCount(video.get()), ref.digests.size());
    unsigned num = 0;
    unsigned den = 0;
    ASSERT_EQ(qlGetPixelAspect(video.get(), &num, &den), 1);
    EXPECT_EQ(num, clip.sarNum);
    EXPECT_EQ(den, clip.sarDen);
    readertest::expectExactInOrder(video.get(), ref, order);
}

std::vector<std::string> clipNames() {
    std::vector<std::string> names;
    for (const FilmedClip& c : testsupport::filmedClips()) names.push_back(c.stored.name);
    return names;
}

std::string paramName(const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
    return std::get<0>(info.param) + "_" +
           testsupport::accessOrders()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFilmedTest,
    testing::Combine(testing::ValuesIn(clipNames()),
                     testing::Range(0, static_cast<int>(testsupport::accessOrders().size()))),
    paramName);

// Catches QL_OPEN_STORED still turning or deinterlacing, or reporting the
// upright size or the turned pixel aspect.
TEST(ReaderStoredTest, OpenedAsStoredEveryFrameIsTheStoredPicture) {
    for (const FilmedClip& clip : testsupport::filmedClips()) {
        if (!clip.matrix && clip.filters.empty()) continue;
        SCOPED_TRACE(clip.stored.name);
        const auto& ref = storedReference(clip);
        const testsupport::MoviraVideo video(
            qlOpenWith(filmedClipPath(clip).wstring().c_str(), QL_OPEN_STORED));
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(clip.stored.width));
        ASSERT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(clip.stored.height));
        unsigned num = 0;
        unsigned den = 0;
        ASSERT_EQ(qlGetPixelAspect(video.get(), &num, &den), 1);
        EXPECT_EQ(num, clip.isTurned() ? clip.sarDen : clip.sarNum);
        EXPECT_EQ(den, clip.isTurned() ? clip.sarNum : clip.sarDen);
        readertest::expectExactInOrder(video.get(), ref, testsupport::accessOrder("random"));
    }
}

// Catches a display matrix that is no quarter turn nor flip (a zero one, as
// damaged files hold, or one of 45 degrees, which the ffmpeg tool would
// rotate and crop) failing the open or turning the picture anyway: it is
// left as stored.
TEST(ReaderStoredTest, MatrixOfNoQuarterTurnLeavesThePictureAsStored) {
    const double half = std::sqrt(0.5) * kOne;
    const auto h = static_cast<int32_t>(half);
    for (const auto& [name, matrix] : {std::pair<std::string, Matrix>{"matrix_zero", Matrix{}},
                                       {"matrix_45", Matrix{h, h, 0, -h, h, 0, 0, 0, kW}}}) {
        SCOPED_TRACE(name);
        FilmedClip clip;
        clip.stored = {name, "mp4", 66, 48, 12, clipNamed("turned_90").stored.codecArgs};
        clip.matrix = matrix;
        const auto& ref = storedReference(clip);
        const auto video = testsupport::openVideo(filmedClipPath(clip));
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(qlGetWidth(video.get()), 66u);
        ASSERT_EQ(qlGetHeight(video.get()), 48u);
        readertest::expectExactInOrder(video.get(), ref, testsupport::accessOrder("random"));
    }
}

// Catches a null video answered with an aspect (or written through the
// pointers), and a flag this library does not know taken for 0.
TEST(ReaderStoredTest, NullVideoAndUnknownFlags) {
    unsigned num = 7;
    unsigned den = 9;
    EXPECT_EQ(qlGetPixelAspect(nullptr, &num, &den), 0);
    EXPECT_EQ(num, 7u);
    EXPECT_EQ(den, 9u);
    const fs::path file = filmedClipPath(clipNamed("turned_90"));
    EXPECT_EQ(qlOpenWith(file.wstring().c_str(), 2u), nullptr);
    const testsupport::MoviraVideo video(qlOpenWith(file.wstring().c_str(), 0));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(qlGetWidth(video.get()), 58u);
}

}  // namespace
