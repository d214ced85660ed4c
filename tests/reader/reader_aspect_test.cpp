// The pixel aspect a file states, as qlGetPixelAspect hands it out: in
// lowest terms, from the container or the codec, and 1:1 where the file
// states none or one no picture means.

#include <gtest/gtest.h>
#include <movira.h>

#include <string>
#include <vector>

#include "MoviraVideo.h"
#include "TempDir.h"
#include "clips.h"

namespace {

struct AspectCase {
    std::string name;
    int width;
    int height;
    std::string container;
    std::string codecArgs;  // with the filter that stamps the aspect, if any
    unsigned num;
    unsigned den;
};

TEST(ReaderAspect, PixelAspectAsTheFileStatesIt) {
    const std::vector<AspectCase> cases = {
        // Anamorphic 4:3 pixels (a 16:9 picture stored 4:3), in each container.
        {"sar43_avi", 96, 72, "avi", "-vf setsar=4/3 -c:v rawvideo -pix_fmt bgr24", 4, 3},
        {"sar43_mp4", 96, 72, "mp4", "-vf setsar=4/3 -c:v libx264 -pix_fmt yuv420p", 4, 3},
        // PAL DV's 16:15 and its wide 64:45.
        {"sar1615_mkv", 90, 72, "mkv", "-vf setsar=16/15 -c:v mpeg4 -q:v 3", 16, 15},
        {"sar6445_mov", 90, 72, "mov", "-vf setsar=64/45 -c:v mjpeg -q:v 3", 64, 45},
        // Stated in other terms: handed out in lowest ones.
        {"sar86_mkv", 96, 72, "mkv", "-vf setsar=8/6 -c:v mpeg4 -q:v 3", 4, 3},
        // Narrow pixels (NTSC DV at 4:3).
        {"sar89_mkv", 96, 72, "mkv", "-vf setsar=8/9 -c:v mpeg4 -q:v 3", 8, 9},
        // None stated, or stated as unknown (0:1), or absurd: square.
        {"none_mkv", 96, 72, "mkv", "-c:v mpeg4 -q:v 3", 1, 1},
        {"zero_mkv", 96, 72, "mkv", "-vf setsar=0/1 -c:v mpeg4 -q:v 3", 1, 1},
        {"absurd_mkv", 96, 72, "mkv", "-vf setsar=100/1 -c:v mpeg4 -q:v 3", 1, 1},
    };
    testsupport::TempDir dir("aspect");
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClipSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = 3;
        spec.container = c.container;
        spec.codecArgs = c.codecArgs;
        const auto video = testsupport::openVideo(testsupport::makeClip(dir, c.name, spec));
        ASSERT_NE(video, nullptr);
        unsigned num = 0;
        unsigned den = 0;
        EXPECT_EQ(qlGetPixelAspect(video.get(), &num, &den), 1);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        // The stored picture is not changed by the aspect.
        EXPECT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(c.width));
        EXPECT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(c.height));
    }
}

TEST(ReaderAspect, NullVideoLeavesTheResultsAlone) {
    unsigned num = 7;
    unsigned den = 5;
    EXPECT_EQ(qlGetPixelAspect(nullptr, &num, &den), 0);
    EXPECT_EQ(num, 7u);
    EXPECT_EQ(den, 5u);
}

}  // namespace
