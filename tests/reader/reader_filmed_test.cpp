// The picture as filmed, exactly: phone clips turned upright by their
// display matrix, interlaced clips deinterlaced (bwdif, one frame per stored
// frame), HDR clips tone-mapped to SDR, and the colour matrix and range a
// clip declares, each frame in every order of access equal to the ffmpeg
// tool's own rendering of it (its default -autorotate; -vf with bwdif in
// send_frame mode, or the tone-mapping recipe) pixel by pixel, the compact form expanded too.
// Opened with QL_OPEN_STORED the same files give the stored picture (-autorotate 0, no filter).

#include <gtest/gtest.h>
#include <movira.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ExactCheck.h"
#include "ExactClips.h"
#include "MoviraVideo.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::AccessOrder;
using testsupport::ExactClip;
using Matrix = testsupport::DisplayMatrix;

constexpr int32_t kOne = testsupport::kMatrixOne;
constexpr int32_t kW = 1 << 30;  // 1.0 in the 2.30 column

constexpr Matrix kTurn90 = testsupport::kPhoneQuarterTurn;
constexpr Matrix kTurn180 = {-kOne, 0, 0, 0, -kOne, 0, 0, 0, kW};
constexpr Matrix kTurn270 = {0, -kOne, 0, kOne, 0, 0, 0, 0, kW};
constexpr Matrix kMirror = {-kOne, 0, 0, 0, kOne, 0, 0, 0, kW};
constexpr Matrix kTurn90Mirrored = {0, kOne, 0, kOne, 0, 0, 0, 0, kW};

struct FilmedClip {
    ExactClip stored;  // the file as encoded (size: the stored picture's)
    std::optional<Matrix> matrix;
    std::string fieldOrder;  // what ffprobe must report; empty: not checked
    std::string filters;     // the reference's -vf (empty: none)
    unsigned sarNum = 1;     // the upright picture's pixel aspect
    unsigned sarDen = 1;
    bool isTurned() const { return matrix && (*matrix)[0] == 0; }
    int width() const { return isTurned() ? stored.height : stored.width; }
    int height() const { return isTurned() ? stored.width : stored.height; }
};

std::string h264(const std::string& more) {
    return "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 2 -x264-params scenecut=0" + more;
}

// Widths that are no multiple of 4, 8 or 16 take the converter's edge cases.
std::vector<FilmedClip> makeTable() {
    std::vector<FilmedClip> t;
    const auto add = [&](std::string name, std::string container, int w, int h,
                         std::string codecArgs) -> FilmedClip& {
        FilmedClip c;
        c.stored = {std::move(name), std::move(container), w, h, 30, std::move(codecArgs)};
        t.push_back(std::move(c));
        return t.back();
    };
    add("turned_90", "mp4", 96, 58, h264("")).matrix = kTurn90;
    add("turned_180", "mp4", 102, 64, h264("")).matrix = kTurn180;
    add("turned_270", "mp4", 130, 74, h264("")).matrix = kTurn270;
    add("mirrored", "mp4", 70, 48, h264("")).matrix = kMirror;
    add("turned_90_mirrored", "mp4", 64, 50, h264("")).matrix = kTurn90Mirrored;
    // An odd upright height takes the converter that filters chroma: a turn
    // after the conversion would filter it across the other axis.
    add("turned_270_odd_mjpeg", "mov", 75, 50, "-c:v mjpeg -q:v 3").matrix = kTurn270;
    {
        FilmedClip& c = add("sar_4_3", "mp4", 90, 48, h264("") + " -vf setsar=4/3");
        c.sarNum = 4;
        c.sarDen = 3;
    }
    {
        // Turned a quarter: the pixel's aspect turns with it.
        FilmedClip& c = add("sar_16_15_turned_90", "mp4", 64, 62, h264("") + " -vf setsar=16/15");
        c.matrix = kTurn90;
        c.sarNum = 15;
        c.sarDen = 16;
    }
    {
        FilmedClip& c = add("sar_64_45", "mkv", 74, 48, h264("") + " -vf setsar=64/45");
        c.sarNum = 64;
        c.sarDen = 45;
    }
    const auto interlaced = [&](std::string name, std::string container, int w, int h,
                                std::string codecArgs, std::string order) {
        FilmedClip& c = add(std::move(name), std::move(container), w, h, std::move(codecArgs));
        c.fieldOrder = std::move(order);
        c.filters = "bwdif=mode=send_frame";
    };
    // libx264 takes its field order from its own option, not from -top.
    interlaced("h264_interlaced_tff", "mp4", 100, 64, h264(":tff=1") + " -flags +ilme+ildct -top 1",
               "tt");
    interlaced("h264_interlaced_bff", "mkv", 90, 72, h264(":bff=1") + " -flags +ilme+ildct -top 0",
               "bb");
    interlaced("mpeg2_interlaced_tff", "mpg", 84, 64,
               "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -flags +ilme+ildct -top 1", "tt");
    interlaced("mpeg2_interlaced_bff", "ts", 130, 48,
               "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -flags +ilme+ildct -top 0", "bb");
    // Colour as declared; none of these is deinterlaced.
    add("mjpeg_full_range", "avi", 74, 50, "-c:v mjpeg -q:v 3").fieldOrder = "";
    add("h264_full_range", "mp4", 90, 60, h264("") + " -color_range pc").fieldOrder = "progressive";
    add("h264_bt601_sd", "mp4", 120, 96,
        h264("") + " -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28")
        .fieldOrder = "progressive";
    add("h264_bt709_hd", "mp4", 128, 72,
        h264("") + " -colorspace bt709 -color_primaries bt709 -color_trc bt709")
        .fieldOrder = "progressive";
    add("h264_bt2020_10bit", "mkv", 98, 54,
        "-c:v libx264 -pix_fmt yuv420p10le -g 12 -bf 2 -x264-params scenecut=0"
        " -colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10")
        .fieldOrder = "progressive";
    // HDR, tone-mapped as the usual recipe for the ffmpeg tool does it.
    for (const char* transfer : {"smpte2084", "arib-std-b67"})
        add(std::string("h264_hdr_") + (transfer[0] == 's' ? "pq" : "hlg"), "mkv", 98, 54,
            "-c:v libx264 -pix_fmt yuv420p10le -g 12 -bf 2 -x264-params scenecut=0"
            " -colorspace bt2020nc -color_primaries bt2020 -color_trc " +
                std::string(transfer))
            .filters =
            "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
            "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
    return t;
}

const std::vector<FilmedClip>& table() {
    static const std::vector<FilmedClip> t = makeTable();
    return t;
}

const FilmedClip& clipNamed(const std::string& name) {
    for (const FilmedClip& c : table())
        if (c.stored.name == name) return c;
    throw std::runtime_error("no clip " + name);
}

std::string probeFieldOrder(const fs::path& file) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of csv=p=0 " +
        testsupport::shellQuote(file.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start ffprobe");
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string order = got ? line : "";
    while (!order.empty() && (order.back() == '\n' || order.back() == ',')) order.pop_back();
    return order;
}

fs::path clipPath(const FilmedClip& clip) {
    const fs::path encoded = testsupport::exactClipPath(clip.stored);
    if (!clip.fieldOrder.empty() && probeFieldOrder(encoded) != clip.fieldOrder)
        throw std::runtime_error(clip.stored.name + ": field order is not " + clip.fieldOrder);
    if (!clip.matrix) return encoded;
    const std::string name = encoded.stem().string() + "-matrix." + clip.stored.container;
    return testsupport::madeOnce(encoded.parent_path() / name, [&](const fs::path& work) {
        fs::copy_file(encoded, work / name);
        testsupport::writeDisplayMatrix(work / name, *clip.matrix);
        return work / name;
    });
}

// The ffmpeg tool's rendering as filmed, and as stored.
const testsupport::ReferenceDecode& filmedReference(const FilmedClip& clip) {
    return testsupport::referenceDecode(
        clipPath(clip), clip.width(), clip.height(),
        {"", clip.filters.empty() ? "" : "-vf " + testsupport::shellQuote(clip.filters)});
}

const testsupport::ReferenceDecode& storedReference(const FilmedClip& clip) {
    return testsupport::referenceDecode(clipPath(clip), clip.stored.width, clip.stored.height,
                                        {"-autorotate 0", ""});
}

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
    const auto video = testsupport::openVideo(clipPath(clip));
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
    for (const FilmedClip& c : table()) names.push_back(c.stored.name);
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
    for (const FilmedClip& clip : table()) {
        if (!clip.matrix && clip.filters.empty()) continue;
        SCOPED_TRACE(clip.stored.name);
        const auto& ref = storedReference(clip);
        const testsupport::MoviraVideo video(
            qlOpenWith(clipPath(clip).wstring().c_str(), QL_OPEN_STORED));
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
        clip.stored = {name, "mp4", 66, 48, 12, h264("")};
        clip.matrix = matrix;
        const auto& ref = storedReference(clip);
        const auto video = testsupport::openVideo(clipPath(clip));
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
    const fs::path file = clipPath(clipNamed("turned_90"));
    EXPECT_EQ(qlOpenWith(file.wstring().c_str(), 2u), nullptr);
    const testsupport::MoviraVideo video(qlOpenWith(file.wstring().c_str(), 0));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(qlGetWidth(video.get()), 58u);
}

}  // namespace
