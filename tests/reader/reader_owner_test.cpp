// movira::Video, the C++ owner of movira.hpp: it closes its video exactly
// when it should. Movira keeps the file open while the video is, so the
// descriptors on the clip show whether it is closed.

#include <gtest/gtest.h>
#include <movira.hpp>

#include <filesystem>
#include <utility>

#include "ReaderClips.h"

namespace {

namespace fs = std::filesystem;

// Descriptors of this process open on file.
int openCount(const fs::path& file) {
    int count = 0;
    const fs::path wanted = fs::canonical(file);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == wanted) ++count;
    }
    return count;
}

// A moved-from owner that still closed, a move assignment that leaked the
// video it replaced, a destructor that did not close, or a release that
// closed anyway.
TEST(ReaderOwner, ClosesEachVideoOnceByItsLastOwner) {
    const fs::path clip = readertest::clipPath(readertest::clipNamed("raw_bgr24_avi"));
    ASSERT_EQ(openCount(clip), 0);
    {
        movira::Video first = movira::Video::open(clip.wstring().c_str());
        ASSERT_TRUE(first);
        const int perVideo = openCount(clip);
        ASSERT_GT(perVideo, 0) << "Movira no longer keeps the file open: this test sees nothing";
        void* const handle = first.get();

        movira::Video second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), nullptr);
        EXPECT_EQ(second.get(), handle);
        { movira::Video gone = std::move(first); }  // an empty owner closes nothing
        EXPECT_EQ(openCount(clip), perVideo);
        EXPECT_EQ(second.frameCount(), qlGetFrameCount(handle));

        movira::Video third = movira::Video::open(clip.wstring().c_str(), QL_OPEN_STORED);
        ASSERT_TRUE(third);
        EXPECT_EQ(openCount(clip), 2 * perVideo);
        third = std::move(second);  // closes the one third held
        EXPECT_EQ(openCount(clip), perVideo);
        EXPECT_EQ(third.get(), handle);

        void* const released = third.release();
        EXPECT_FALSE(third);
        EXPECT_EQ(openCount(clip), perVideo) << "release closed the video";
        third.reset(released);
        EXPECT_EQ(openCount(clip), perVideo);
    }
    EXPECT_EQ(openCount(clip), 0) << "an owner left its video open";
    EXPECT_FALSE(movira::Video::open(L""));
    EXPECT_FALSE(movira::Video::open(clip.wstring().c_str(), 0x80u)) << "an unknown flag opened";
}

}  // namespace
