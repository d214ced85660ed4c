// A run of the converter as a whole: the HAP kind it picks, what a
// cancelled, failed or refused run leaves (nothing), file names that are not
// UTF-8, and the sequence store that comes along.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "MoviraVideo.h"
#include "PrepareSupport.h"
#include "TempDir.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using namespace preparetest;
using prepare::Quality;

// A PNG-in-MOV clip whose alpha grows across and down the picture.
fs::path alphaClip(const fs::path& dir) {
    const fs::path file = dir / "alpha.mov";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 8 "
        "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='(X+Y)*2'\" "
        "-c:v png -pix_fmt rgba " +
        testsupport::shellQuote(file.string());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make the alpha clip");
    return file;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

struct KindCase {
    const char* name;
    bool hasAlpha;
    Quality quality;
    const char* format;
    const char* tag;  // the MOV sample description's
};

const KindCase kKinds[] = {
    {"opaque_standard", false, Quality::Standard, "HAP", "Hap1"},
    {"opaque_high", false, Quality::High, "HAP Q", "HapY"},
    {"alpha_standard", true, Quality::Standard, "HAP Alpha", "Hap5"},
    // HAP Q has no alpha in this FFmpeg: keeping the alpha wins.
    {"alpha_high", true, Quality::High, "HAP Alpha", "Hap5"},
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class PrepareKindTest : public testing::TestWithParam<KindCase> {};

// Catches --quality high ignored, a source's alpha dropped (HAP without
// alpha, or alpha that does not follow the source's), and HAP Q chosen
// where it would drop the alpha.
TEST_P(PrepareKindTest, PicksTheHapKindAndKeepsAlpha) {
    const KindCase& c = GetParam();
    const testsupport::TempDir dir("prepare-kind");
    const fs::path input = c.hasAlpha ? alphaClip(dir) : smallClip(dir, "clip");
    const prepare::Outcome outcome = prepareFile(input, c.quality);
    ASSERT_TRUE(outcome.isDone) << outcome.error;
    EXPECT_EQ(outcome.format, c.format);
    EXPECT_EQ(probe(outcome.output, "codec_tag_string"), c.tag);
    if (!c.hasAlpha) return;
    const auto source = decodeFrames(input, 64, 48, "rgba");
    const auto got = decodeFrames(outcome.output, 64, 48, "rgba");
    ASSERT_EQ(got.size(), source.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::vector<uint8_t> sourceAlpha, gotAlpha;
        for (size_t p = 3; p < got[i].size(); p += 4) {
            sourceAlpha.push_back(source[i][p]);
            gotAlpha.push_back(got[i][p]);
        }
        EXPECT_LT(rmsDifference(gotAlpha, 64, sourceAlpha, 64, 64, 48, 1), 4.0) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrepareKindTest, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a cancel that is not seen until the end, and a cancelled run that
// leaves its half-written file (under any name) or harms the output that was
// there before it.
TEST(PrepareRunTest, CancelMidwayLeavesNoFileAndKeepsTheOldOutput) {
    const testsupport::TempDir dir("prepare-cancel");
    const fs::path input = smallClip(dir, "clip", 60);
    const fs::path output = dir / "clip.hap.mov";
    testsupport::writeFile(output, "the output of an earlier run");
    const auto before = sorted(dir.entries());
    prepare::Request request;
    request.input = input;
    std::atomic<bool> cancel{false};
    int64_t lastSeen = 0;
    const prepare::Outcome outcome = prepare::Prepare(request, cancel, [&](int64_t done, int64_t) {
        lastSeen = done;
        if (done == 5) cancel = true;
    });
    EXPECT_TRUE(outcome.isCancelled);
    EXPECT_FALSE(outcome.isDone);
    EXPECT_EQ(lastSeen, 5);
    EXPECT_EQ(sorted(dir.entries()), before);
    EXPECT_EQ(testsupport::readFile(output), "the output of an earlier run");
}

// Catches a rate rounded on the way (29.97 written as 30, or a time base
// too coarse for 23.976) and frames lost or doubled, where the container
// keeps time its own way: an AVI counts frames, a Matroska file
// milliseconds.
TEST(PrepareRunTest, KeepsTheRateAndFrameCountOfEachContainer) {
    const struct {
        const char* container;
        int rateNum, rateDen;
        const char* codecArgs;
    } cases[] = {
        {"avi", 30000, 1001, "-c:v mjpeg -q:v 3"},
        {"mkv", 24000, 1001, "-c:v libx264 -pix_fmt yuv420p -g 6"},
        {"mov", 50, 1, "-c:v libx264 -pix_fmt yuv420p -g 6 -bf 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const testsupport::TempDir dir("prepare-rate");
        const fs::path input = testsupport::makeClip(
            dir, "clip", {64, 48, 20, c.rateNum, c.rateDen, c.container, c.codecArgs});
        const prepare::Outcome outcome = prepareFile(input);
        ASSERT_TRUE(outcome.isDone) << outcome.error;
        EXPECT_EQ(outcome.frames, 20);
        const auto source = testsupport::openVideo(input);
        const auto prepared = testsupport::openVideo(outcome.output);
        ASSERT_TRUE(source && prepared);
        EXPECT_EQ(prepared.frameCount(), 20u);
        EXPECT_DOUBLE_EQ(prepared.frameRate(), double(c.rateNum) / c.rateDen);
        EXPECT_DOUBLE_EQ(source.frameRate(), prepared.frameRate());
    }
}

struct BrokenCase {
    const char* name;
    // Makes the input in dir and returns it.
    fs::path (*make)(const fs::path& dir);
};

const BrokenCase kBroken[] = {
    {"garbage",
     [](const fs::path& d) {
         testsupport::writeFile(d / "garbage.mp4", std::string(5000, '\x5a'));
         return d / "garbage.mp4";
     }},
    {"empty",
     [](const fs::path& d) {
         testsupport::writeFile(d / "empty.mp4", "");
         return d / "empty.mp4";
     }},
    {"cut_short",
     [](const fs::path& d) {
         const std::string whole = testsupport::readFile(smallClip(d, "whole"));
         fs::remove(d / "whole.mp4");
         testsupport::writeFile(d / "cut.mp4", whole.substr(0, 600));
         return d / "cut.mp4";
     }},
    // The container intact, every picture in it zeros: nothing decodes.
    {"pictures_zeroed",
     [](const fs::path& d) {
         std::string bytes = testsupport::readFile(smallClip(d, "whole"));
         fs::remove(d / "whole.mp4");
         const size_t mdat = bytes.find("mdat");
         const size_t moov = bytes.find("moov");
         if (mdat == std::string::npos || moov == std::string::npos || moov < mdat)
             throw std::runtime_error("no mdat before moov");
         std::fill(bytes.begin() + long(mdat + 4), bytes.begin() + long(moov - 4), '\0');
         testsupport::writeFile(d / "zeroed.mp4", bytes);
         return d / "zeroed.mp4";
     }},
    {"no_video",
     [](const fs::path& d) {
         const fs::path f = d / "sound.mp4";
         const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.5 -c:a aac " +
                                 testsupport::shellQuote(f.string());
         if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make sound.mp4");
         return f;
     }},
    {"missing", [](const fs::path& d) { return d / "missing.mp4"; }},
    {"folder",
     [](const fs::path& d) {
         fs::create_directory(d / "folder.mp4");
         return d / "folder.mp4";
     }},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PrepareBrokenTest : public testing::TestWithParam<BrokenCase> {};

// Catches a crash or hang on input that is no video, a failure reported as
// success or without a word, and a half file (or an empty output) left.
TEST_P(PrepareBrokenTest, FailsWithAWordAndLeavesNothing) {
    const testsupport::TempDir dir("prepare-broken");
    const fs::path input = GetParam().make(dir);
    const auto before = sorted(dir.entries());
    const prepare::Outcome outcome = prepareFile(input);
    EXPECT_FALSE(outcome.isDone);
    EXPECT_FALSE(outcome.isCancelled);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
    EXPECT_EQ(sorted(dir.entries()), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PrepareBrokenTest, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches an output named as the input (given so, or by another spelling of
// its path) overwriting the clip it is made from.
TEST(PrepareRunTest, NeverWritesOverTheInput) {
    const testsupport::TempDir dir("prepare-self");
    const fs::path input = smallClip(dir, "clip");
    const std::string bytes = testsupport::readFile(input);
    for (const fs::path& output : {input, dir / "." / "clip.mp4"}) {
        prepare::Request request;
        request.input = input;
        request.output = output;
        const std::atomic<bool> cancel{false};
        const prepare::Outcome outcome = prepare::Prepare(request, cancel);
        EXPECT_FALSE(outcome.isDone) << output;
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(testsupport::readFile(input), bytes);
        EXPECT_EQ(dir.entries().size(), 1u);
    }
}

// Catches a name that is not UTF-8 (a Latin-1 "café") mangled on the way to
// FFmpeg or into the output's and the store's names.
TEST(PrepareRunTest, NameThatIsNotUtf8) {
    const testsupport::TempDir dir("prepare-latin1");
    const fs::path input = copyInto(smallClip(dir, "plain"), dir, "caf\xe9");
    testsupport::writeFile(dir / "caf\xe9.xml", "<store/>");
    const prepare::Outcome outcome = prepareFile(input);
    ASSERT_TRUE(outcome.isDone) << outcome.error;
    EXPECT_EQ(outcome.output, dir / "caf\xe9.hap.mov");
    EXPECT_EQ(probe(dir / "caf\xe9.hap.mov", "codec_tag_string"), "Hap1");
    EXPECT_EQ(testsupport::readFile(dir / "caf\xe9.hap.xml"), "<store/>");
}

// Catches the sequence store left behind (its sequences and keyframes lost
// to the prepared clip), copied under the wrong name, or copied over a store
// the prepared clip has already, silently.
TEST(PrepareRunTest, SequenceStoreComesAlongButNeverOverAnother) {
    const testsupport::TempDir dir("prepare-store");
    const fs::path input = smallClip(dir, "clip");
    const std::string store = "<sequences><sequence name=\"intro\"/></sequences>\n";
    testsupport::writeFile(dir / "clip.xml", store);
    prepare::Outcome outcome = prepareFile(input);
    ASSERT_TRUE(outcome.isDone) << outcome.error;
    EXPECT_EQ(testsupport::readFile(dir / "clip.hap.xml"), store);
    EXPECT_NE(outcome.storeNote.find("copied"), std::string::npos) << outcome.storeNote;

    testsupport::writeFile(dir / "clip.hap.xml", "<edited/>");
    outcome = prepareFile(input);
    ASSERT_TRUE(outcome.isDone) << outcome.error;
    EXPECT_EQ(testsupport::readFile(dir / "clip.hap.xml"), "<edited/>");
    EXPECT_NE(outcome.storeNote.find("kept"), std::string::npos) << outcome.storeNote;
    EXPECT_EQ(sorted(dir.entries()),
              sorted({"clip.mp4", "clip.xml", "clip.hap.mov", "clip.hap.xml"}));
}

// Catches a default output that replaces the wrong part of the name (a
// folder's dot, a hidden file's leading dot) or could be the input itself.
TEST(PrepareRunTest, DefaultOutputNames) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"/clips/dance.mp4", "/clips/dance.hap.mov"},
        {"/clips/dance.hap.mov", "/clips/dance.hap.hap.mov"},
        {"/clips.d/dance", "/clips.d/dance.hap.mov"},
        {"/clips/.hidden", "/clips/.hidden.hap.mov"},
        {"dance.tar.mp4", "dance.tar.hap.mov"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepare::DefaultOutput(c.input), fs::path(c.output));
}

}  // namespace
