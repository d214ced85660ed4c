// The C interface around the frames: handles, the frame buffer's contract,
// positions that decode nothing, the clock.

#include <gtest/gtest.h>
#include <movira.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "ReaderClips.h"

namespace {

using readertest::clipNamed;
using readertest::clipPath;
using readertest::referenceOf;

void* openClip(const std::string& name) {
    return qlOpen(clipPath(clipNamed(name)).wstring().c_str());
}

bool holdsFrame(void* video, const std::string& clip, unsigned n) {
    const auto& ref = referenceOf(clipNamed(clip));
    return std::memcmp(qlGetFrame(video), ref.bitmaps.at(n).data(), ref.bitmaps[n].size()) == 0;
}

// A null or empty path must fail cleanly, not open the current folder.
TEST(ReaderApi, NullAndEmptyPathsOpenNothing) {
    EXPECT_EQ(qlOpen(nullptr), nullptr);
    EXPECT_EQ(qlOpen(L""), nullptr);
}

// Closing nothing, or closing twice, must not free anything twice.
TEST(ReaderApi, ClosingNullOrAClosedHandleIsHarmless) {
    qlClose(nullptr);
    void* video = openClip("raw_bgr24_avi");
    ASSERT_NE(video, nullptr);
    qlClose(video);
    qlClose(video);
    EXPECT_EQ(qlGetFrameCount(nullptr), 0u);
    EXPECT_EQ(qlGetFrame(nullptr), nullptr);
    qlSetPositionFrame(nullptr, 3);
}

// Asking again for the frame already asked for must not decode: a caller's
// drawing in the buffer stays (also for frame 0 right after open).
TEST(ReaderApi, SamePositionTwiceDecodesOnce) {
    void* video = openClip("h264_mp4");
    ASSERT_NE(video, nullptr);
    const size_t bytes = qlGetFrameByteSize(video);
    std::memset(qlGetFrame(video), 0x5a, bytes);
    qlSetPositionFrame(video, 0);
    EXPECT_EQ(qlGetFrame(video)[bytes / 2], 0x5a) << "frame 0 was decoded again";
    qlSetPositionFrame(video, 17);
    EXPECT_TRUE(holdsFrame(video, "h264_mp4", 17));
    std::memset(qlGetFrame(video), 0x5a, bytes);
    qlSetPositionFrame(video, 17);
    EXPECT_EQ(qlGetFrame(video)[0], 0x5a) << "frame 17 was decoded again";
    // The next decode overwrites what the caller drew.
    qlSetPositionFrame(video, 16);
    EXPECT_TRUE(holdsFrame(video, "h264_mp4", 16));
    qlClose(video);
}

// A position at or past the end keeps the last frame instead of failing or
// showing garbage; a valid position afterwards works again.
TEST(ReaderApi, PositionPastTheEndKeepsTheBuffer) {
    void* video = openClip("mpeg4_bframes_avi");
    ASSERT_NE(video, nullptr);
    const unsigned count = qlGetFrameCount(video);
    qlSetPositionFrame(video, 7);
    for (unsigned n : {count, count + 1, UINT_MAX, count}) {
        qlSetPositionFrame(video, n);
        EXPECT_TRUE(holdsFrame(video, "mpeg4_bframes_avi", 7)) << "after asking for " << n;
    }
    qlSetPositionFrame(video, count - 1);
    EXPECT_TRUE(holdsFrame(video, "mpeg4_bframes_avi", count - 1));
    qlClose(video);
}

// Two handles on one file must not share decoding state; closing one
// leaves the other working, and a closed file reopens at once.
TEST(ReaderApi, VideosOfOneFileAreIndependent) {
    void* a = openClip("h264_avi");
    void* b = openClip("h264_avi");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(qlGetFrame(a), qlGetFrame(b));
    qlSetPositionFrame(a, 40);
    qlSetPositionFrame(b, 3);
    EXPECT_TRUE(holdsFrame(a, "h264_avi", 40));
    EXPECT_TRUE(holdsFrame(b, "h264_avi", 3));
    qlClose(a);
    qlSetPositionFrame(b, 41);
    EXPECT_TRUE(holdsFrame(b, "h264_avi", 41));
    a = openClip("h264_avi");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(holdsFrame(a, "h264_avi", 0));
    qlClose(a);
    qlClose(b);
}

// Wide paths reach the file system as UTF-8, whatever characters they hold.
TEST(ReaderApi, NonAsciiPathOpens) {
    const auto dir = testsupport::freshTempDir("movira-path");
    // The same name as UTF-8 bytes (on disk) and as wide characters.
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")),
                               dir / "cl\xc3\xafp \xc3\xbc 'x' \xe6\x97\xa5.avi");
    const std::wstring wide = dir.wstring() + L"/cl\u00efp \u00fc 'x' \u65e5.avi";
    void* video = qlOpen(wide.c_str());
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(holdsFrame(video, "raw_bgr24_avi", 0));
    qlClose(video);
    std::filesystem::remove_all(dir);
}

// A file name that looks like an FFmpeg protocol ("concat:...") is a file
// name: it must not be read as a list of other files.
TEST(ReaderApi, ProtocolLikeNamesAreFileNames) {
    const auto dir = testsupport::freshTempDir("movira-protocol");
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")), dir / "concat:real.avi");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    void* video = qlOpen(L"concat:real.avi");
    std::filesystem::current_path(old);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(holdsFrame(video, "raw_bgr24_avi", 0));
    qlClose(video);
    std::filesystem::remove_all(dir);
}

// The clock counts seconds (not ticks or milliseconds) on CLOCK_MONOTONIC,
// with no video open.
TEST(ReaderApi, TimeIsMonotonicSeconds) {
    const double t0 = qlGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double t1 = qlGetTime();
    EXPECT_GE(t1 - t0, 0.019);
    const double steady =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(qlGetTime(), steady, 1.0);
}

}  // namespace
