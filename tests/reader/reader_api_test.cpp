// The C interface around the frames: handles, the frame buffer's contract,
// positions that decode nothing, the clock.

#include <gtest/gtest.h>
#include <movira.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"
#include "ReaderClips.h"
#include "TempDir.h"

namespace {

using readertest::clipNamed;
using readertest::clipPath;
using readertest::referenceOf;

testsupport::MoviraVideo openClip(const std::string& name) {
    return testsupport::openVideo(clipPath(clipNamed(name)));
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
    // A raw handle: this test closes it by hand, twice.
    void* video = openClip("raw_bgr24_avi").release();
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
    const auto video = openClip("h264_mp4");
    ASSERT_NE(video, nullptr);
    const size_t bytes = qlGetFrameByteSize(video.get());
    std::memset(qlGetFrame(video.get()), 0x5a, bytes);
    qlSetPositionFrame(video.get(), 0);
    EXPECT_EQ(qlGetFrame(video.get())[bytes / 2], 0x5a) << "frame 0 was decoded again";
    qlSetPositionFrame(video.get(), 17);
    EXPECT_TRUE(holdsFrame(video.get(), "h264_mp4", 17));
    std::memset(qlGetFrame(video.get()), 0x5a, bytes);
    qlSetPositionFrame(video.get(), 17);
    EXPECT_EQ(qlGetFrame(video.get())[0], 0x5a) << "frame 17 was decoded again";
    // The next decode overwrites what the caller drew.
    qlSetPositionFrame(video.get(), 16);
    EXPECT_TRUE(holdsFrame(video.get(), "h264_mp4", 16));
}

// A position at or past the end keeps the last frame instead of failing or
// showing garbage; a valid position afterwards works again.
TEST(ReaderApi, PositionPastTheEndKeepsTheBuffer) {
    const auto video = openClip("mpeg4_bframes_avi");
    ASSERT_NE(video, nullptr);
    const unsigned count = qlGetFrameCount(video.get());
    qlSetPositionFrame(video.get(), 7);
    for (unsigned n : {count, count + 1, UINT_MAX, count}) {
        qlSetPositionFrame(video.get(), n);
        EXPECT_TRUE(holdsFrame(video.get(), "mpeg4_bframes_avi", 7)) << "after asking for " << n;
    }
    qlSetPositionFrame(video.get(), count - 1);
    EXPECT_TRUE(holdsFrame(video.get(), "mpeg4_bframes_avi", count - 1));
}

// Two handles on one file must not share decoding state; closing one
// leaves the other working, and a closed file reopens at once.
TEST(ReaderApi, VideosOfOneFileAreIndependent) {
    auto a = openClip("h264_avi");
    const auto b = openClip("h264_avi");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(qlGetFrame(a.get()), qlGetFrame(b.get()));
    qlSetPositionFrame(a.get(), 40);
    qlSetPositionFrame(b.get(), 3);
    EXPECT_TRUE(holdsFrame(a.get(), "h264_avi", 40));
    EXPECT_TRUE(holdsFrame(b.get(), "h264_avi", 3));
    a.reset();
    qlSetPositionFrame(b.get(), 41);
    EXPECT_TRUE(holdsFrame(b.get(), "h264_avi", 41));
    a = openClip("h264_avi");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(holdsFrame(a.get(), "h264_avi", 0));
}

// Catches a copy that is not the frame qlSetPositionFrame gives (a
// neighbour, the frame in the buffer), that disturbs the video's own
// buffer or its "same frame again does nothing" rule, or that reports
// success for a frame it did not write: frames in an order that seeks
// back and forth through B-frame groups, compared byte for byte.
TEST(ReaderApi, CopyFrameIsTheFrameAndLeavesTheBufferAlone) {
    for (const char* clip : {"h264_mp4", "mpeg4_bframes_avi"}) {
        SCOPED_TRACE(clip);
        const auto video = openClip(clip);
        ASSERT_NE(video, nullptr);
        const unsigned count = qlGetFrameCount(video.get());
        const size_t bytes = qlGetFrameByteSize(video.get());
        qlSetPositionFrame(video.get(), 5);
        std::memset(qlGetFrame(video.get()), 0x5a, bytes);  // a caller's drawing
        const auto& ref = referenceOf(clipNamed(clip));
        std::vector<unsigned char> copy(bytes);
        for (unsigned n : {0u, count - 1, 2u, count / 2, 1u, count / 2 - 1, 5u}) {
            std::fill(copy.begin(), copy.end(), 0xa5);
            ASSERT_EQ(qlCopyFrame(video.get(), n, copy.data()), 1) << "frame " << n;
            EXPECT_EQ(std::memcmp(copy.data(), ref.bitmaps.at(n).data(), bytes), 0)
                << "frame " << n;
        }
        EXPECT_EQ(qlGetFrame(video.get())[bytes / 2], 0x5a) << "the video's buffer changed";
        qlSetPositionFrame(video.get(), 5);
        EXPECT_EQ(qlGetFrame(video.get())[bytes / 2], 0x5a) << "frame 5 was decoded again";
        qlSetPositionFrame(video.get(), 6);
        EXPECT_TRUE(holdsFrame(video.get(), clip, 6));

        // Nothing to copy: 0, and the buffer untouched.
        std::fill(copy.begin(), copy.end(), 0xa5);
        for (unsigned n : {count, count + 1, UINT_MAX})
            EXPECT_EQ(qlCopyFrame(video.get(), n, copy.data()), 0) << "frame " << n;
        EXPECT_EQ(qlCopyFrame(video.get(), 1, nullptr), 0);
        EXPECT_EQ(qlCopyFrame(nullptr, 1, copy.data()), 0);
        EXPECT_TRUE(
            std::all_of(copy.begin(), copy.end(), [](unsigned char c) { return c == 0xa5; }));
    }
}

// Catches a group start that is not where a key frame's run begins. H.264
// with fixed groups (no key frames at scene cuts) starts them at multiples
// of the interval: closed groups at once, open ones once their frames were
// decoded (their leading frames come before the key frame and belong to the
// group before; until then the start may lie up to those frames lower).
// Frames from a group start on, asked for in order after a jump, are exact.
TEST(ReaderApi, GroupStartIsWhereAKeyFramesRunBegins) {
    const struct {
        const char* clip;
        unsigned interval;
        bool open;
    } cases[] = {{"h264_closed_g12_bf3", 12, false},
                 {"h264_closed_g48_bf2", 48, false},
                 {"h264_open_g12_bf1", 12, true},
                 {"h264_open_g48_bf3", 48, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        const testsupport::ExactClip& clip = testsupport::exactClipNamed(c.clip);
        const auto& ref = testsupport::referenceDecode(clip);
        const auto video = testsupport::openVideo(testsupport::exactClipPath(clip));
        ASSERT_NE(video, nullptr);
        void* v = video.get();
        const unsigned count = qlGetFrameCount(v);
        ASSERT_EQ(count, ref.digests.size());
        for (unsigned n = 0; n < count; ++n) {
            const unsigned start = qlGetGroupStart(v, n);
            if (!c.open) {
                ASSERT_EQ(start, n / c.interval * c.interval) << "frame " << n;
            } else {
                ASSERT_LE(start, n) << "frame " << n;
                ASSERT_GE(start + 4, n / c.interval * c.interval) << "frame " << n;
            }
        }
        // From each group's start up to a frame in it, after a jump away.
        for (unsigned n = c.interval + c.interval / 2; n < count; n += c.interval) {
            qlSetPositionFrame(v, n < count / 2 ? count - 1 : 0);
            for (unsigned f = qlGetGroupStart(v, n); f <= n; ++f) {
                qlSetPositionFrame(v, f);
                ASSERT_EQ(testsupport::bitmapDigest(qlGetFrame(v), clip.width, clip.height),
                          ref.digests[f])
                    << "frame " << f << " asked on from " << qlGetGroupStart(v, n);
            }
        }
        for (unsigned n = 0; n < count; ++n) qlSetPositionFrame(v, n);
        for (unsigned n = 0; n < count; ++n)
            ASSERT_EQ(qlGetGroupStart(v, n), n / c.interval * c.interval)
                << "frame " << n << ", after every frame was decoded";
        EXPECT_EQ(qlGetGroupStart(v, count), qlGetGroupStart(v, count - 1));
        EXPECT_EQ(qlGetGroupStart(v, UINT_MAX), qlGetGroupStart(v, count - 1));
    }
    EXPECT_EQ(qlGetGroupStart(nullptr, 5), 0u);
}

// Catches a first seek into a group that decodes on past the frame asked
// for to the next key frame (to learn where its own group begins) instead
// of counting from its key frame at once. Open groups show it through
// qlGetGroupStart: the next group's start, below its key frame until that
// key frame has come out of a decode, must stay there. The frame is exact
// and its own group's start is known.
TEST(ReaderApi, FirstSeekIntoAGroupDecodesNoFurtherThanTheFrame) {
    constexpr unsigned kInterval = 48;
    for (const char* name : {"h264_open_g48_bf3", "h264_open_g48_bf3_mkv"}) {
        const testsupport::ExactClip& clip = testsupport::exactClipNamed(name);
        const auto& ref = testsupport::referenceDecode(clip);
        for (const unsigned n : {2 * kInterval + 4, 2 * kInterval + kInterval / 2}) {
            SCOPED_TRACE(std::string(name) + ", frame " + std::to_string(n));
            const auto video = testsupport::openVideo(testsupport::exactClipPath(clip));
            ASSERT_NE(video, nullptr);
            void* v = video.get();
            const unsigned nextKey = (n / kInterval + 1) * kInterval;
            const unsigned nextStart = qlGetGroupStart(v, nextKey + 1);
            // The clip's next group has leading frames, or nothing is shown.
            ASSERT_LT(nextStart, nextKey);
            qlSetPositionFrame(v, n);
            ASSERT_EQ(testsupport::bitmapDigest(qlGetFrame(v), clip.width, clip.height),
                      ref.digests[n]);
            EXPECT_EQ(qlGetGroupStart(v, n), n / kInterval * kInterval);
            EXPECT_EQ(qlGetGroupStart(v, nextKey + 1), nextStart);
        }
    }
}

// Catches opens and closes on two threads at once corrupting the list of
// open videos (a crash, a handle that stops working, or a close of one
// video taking another): two threads open and close videos of one file
// while a third video stays open, and each checks the frames it gets.
TEST(ReaderApi, OpensAndClosesOnSeveralThreadsAtOnce) {
    const auto kept = openClip("h264_avi");
    ASSERT_NE(kept, nullptr);
    const auto path = clipPath(clipNamed("h264_avi"));
    const auto& ref = referenceOf(clipNamed("h264_avi"));  // made before the threads start
    bool good[2] = {true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 12; ++round) {
                void* video = qlOpen(path.wstring().c_str());
                if (!video) {
                    good[t] = false;
                    return;
                }
                const unsigned n = static_cast<unsigned>(3 + t + round);
                qlSetPositionFrame(video, n);
                good[t] = good[t] && std::memcmp(qlGetFrame(video), ref.bitmaps.at(n).data(),
                                                 ref.bitmaps[n].size()) == 0;
                qlClose(video);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(good[0]);
    EXPECT_TRUE(good[1]);
    qlSetPositionFrame(kept.get(), 40);
    EXPECT_TRUE(holdsFrame(kept.get(), "h264_avi", 40));
}

// Wide paths reach the file system as UTF-8, whatever characters they hold.
TEST(ReaderApi, NonAsciiPathOpens) {
    const testsupport::TempDir dir("movira-path");
    // The same name as UTF-8 bytes (on disk) and as wide characters.
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")),
                               dir / "cl\xc3\xafp \xc3\xbc 'x' \xe6\x97\xa5.avi");
    const std::wstring wide = dir.path().wstring() + L"/cl\u00efp \u00fc 'x' \u65e5.avi";
    const testsupport::MoviraVideo video(qlOpen(wide.c_str()));
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(holdsFrame(video.get(), "raw_bgr24_avi", 0));
}

// Catches a name whose bytes are not UTF-8 (Latin-1 "caf\xe9", stray bytes)
// that cannot be opened: each such byte travels as U+DC00 + byte and must
// reach the file system as itself. Other lone surrogates open nothing, and
// the escaped byte is not taken for the UTF-8 character of that value.
TEST(ReaderApi, NameThatIsNotUtf8OpensThroughItsEscapedBytes) {
    const testsupport::TempDir dir("movira-bytes");
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")), dir / "caf\xe9 \xff\xc3.avi");
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")), dir / "utf\xc3\xa9.avi");
    const std::wstring folder = dir.path().wstring();
    const testsupport::MoviraVideo video(qlOpen((folder + L"/caf\xDCE9 \xDCFF\xDCC3.avi").c_str()));
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(holdsFrame(video.get(), "raw_bgr24_avi", 0));
    for (const wchar_t* name :
         {L"/caf\xD800 \xDCFF\xDCC3.avi", L"/caf\xDC69 \xDCFF\xDCC3.avi", L"/utf\xDCE9.avi"}) {
        const testsupport::MoviraVideo wrong(qlOpen((folder + name).c_str()));
        EXPECT_EQ(wrong, nullptr);
    }
}

// A file name that looks like an FFmpeg protocol ("concat:...") is a file
// name: it must not be read as a list of other files.
TEST(ReaderApi, ProtocolLikeNamesAreFileNames) {
    const testsupport::TempDir dir("movira-protocol");
    std::filesystem::copy_file(clipPath(clipNamed("raw_bgr24_avi")), dir / "concat:real.avi");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const testsupport::MoviraVideo video(qlOpen(L"concat:real.avi"));
    std::filesystem::current_path(old);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(holdsFrame(video.get(), "raw_bgr24_avi", 0));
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
