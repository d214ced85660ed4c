// The analysis over a whole video: what is shown, in which order, from which
// buffer, and what the run leaves behind, on clips with known motion.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "MotionClip.h"
#include "MoviraVideo.h"
#include "TempDir.h"
#include "analysis/FarnebackAnalysis.h"
#include "analysis/TimeLeftEstimate.h"
#include "clips.h"
#include "movira.h"

namespace fs = std::filesystem;
using motionclip::Bitmap;
using motionclip::CurrentFrame;
using testsupport::MoviraVideo;

namespace {

MoviraVideo OpenClip(const fs::path& clip) {
    MoviraVideo video = testsupport::openVideo(clip);
    EXPECT_NE(video, nullptr) << clip;
    return video;
}

struct Shown {
    int width = 0;
    int height = 0;
    const unsigned char* pixels = nullptr;
    Bitmap copy;
    std::vector<uint8_t> clean;  // the frame without its vectors
};

// Runs the analysis, recording every shown frame and every question asked;
// stopAfter frames shown, the answer is no.
struct Recorder {
    std::vector<Shown> shown;
    std::vector<std::pair<unsigned, unsigned>> asked;
    unsigned stopAfter = ~0u;
    unsigned flowsInFlight = FarnebackAnalysis::DefaultFlowsInFlight();

    FarnebackAnalysis::Result Run(void* video) {
        return FarnebackAnalysis::Run(
            video,
            [this](int w, int h, const unsigned char* pixels, const unsigned char* clean,
                   std::size_t bytes) {
                Shown s{w, h, pixels, {}, {}};
                s.copy.width = w;
                s.copy.height = h;
                s.copy.stride = static_cast<std::size_t>(testsupport::paddedRowBytes(w));
                s.copy.bytes.assign(pixels, pixels + bytes);
                s.clean.assign(clean, clean + bytes);
                shown.push_back(std::move(s));
            },
            [this](unsigned frame, unsigned count) {
                asked.emplace_back(frame, count);
                return asked.size() < stopAfter;
            },
            flowsInFlight);
    }
};

class FarnebackRunTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{"farneback"};
};

// Drawn pixels (the vector colour) within `reach` of (x, row), as offsets.
std::set<std::pair<int, int>> DrawnAround(const Bitmap& b, int x, int row, int reach) {
    std::set<std::pair<int, int>> drawn;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = x + dx;
            const int py = row + dy;
            if (px >= 0 && py >= 0 && px < b.width && py < b.height && b.IsVectorColour(px, py))
                drawn.emplace(dx, dy);
        }
    return drawn;
}

// The flow field goes astray near the picture's edges (OpenCV samples the
// last row and column of the second image as zero), even on a still clip,
// with vectors up to a hundred pixels long. Checks of single points and
// short segments stay this far inside.
constexpr int kEdgeMargin = 30;

bool Inside(const Bitmap& b, int x, int row) {
    return x >= kEdgeMargin && row >= kEdgeMargin && x < b.width - kEdgeMargin &&
           row < b.height - kEdgeMargin;
}

}  // namespace

// Catches a wrong stride (rows sheared for a padded width), a copy in place
// of the view, rows flipped, wrong grey weights or flow settings, rounded
// instead of truncated end points, frames shown out of order, and flows
// computed ahead that get mixed up or drawn into the wrong frame: every
// shown frame must equal the plain loop's, byte for byte, padding included.
struct WidthCase {
    int width;
    unsigned flowsInFlight;
};

class FarnebackWidthTest : public FarnebackRunTest,
                           public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FarnebackWidthTest, ShowsWhatThePlainLoopDrawsRowsIntact) {
    motionclip::MotionSpec spec;
    spec.width = GetParam().width;
    spec.frames = 5;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    const std::vector<Bitmap> expected = motionclip::PlainLoopFrames(clip);
    ASSERT_EQ(expected.size(), 4u);

    MoviraVideo video = OpenClip(clip);
    Recorder rec;
    rec.flowsInFlight = GetParam().flowsInFlight;
    const FarnebackAnalysis::Result result = rec.Run(video.get());
    EXPECT_EQ(result.framesShown, 4u);
    EXPECT_FALSE(result.stopped);

    const std::size_t stride = static_cast<std::size_t>(testsupport::paddedRowBytes(spec.width));
    ASSERT_EQ(rec.shown.size(), 4u);
    for (std::size_t i = 0; i < rec.shown.size(); ++i) {
        const Shown& s = rec.shown[i];
        EXPECT_EQ(s.width, spec.width);
        EXPECT_EQ(s.height, spec.height);
        EXPECT_EQ(s.pixels, qlGetFrame(video.get())) << "not the video's own buffer";
        EXPECT_EQ(s.copy.bytes.size(), stride * spec.height);
        EXPECT_TRUE(s.copy.bytes == expected[i].bytes) << "frame " << i + 1;
    }
    const std::vector<std::pair<unsigned, unsigned>> asked{{1, 5}, {2, 5}, {3, 5}, {4, 5}};
    EXPECT_EQ(rec.asked, asked);
}

INSTANTIATE_TEST_SUITE_P(Widths, FarnebackWidthTest,
                         ::testing::Values(WidthCase{320, 1}, WidthCase{322, 1}, WidthCase{320, 3},
                                           WidthCase{322, 2}));

// Catches a clean picture that carries the vectors, or is another frame
// than the one shown with them: it is the frame as decoded.
TEST_F(FarnebackRunTest, CleanPictureIsTheShownFrameAsDecoded) {
    motionclip::MotionSpec spec;
    spec.width = 322;  // rows padded to 968 bytes
    spec.frames = 5;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    const std::vector<Bitmap> decoded = motionclip::DecodeAll(clip);
    ASSERT_EQ(decoded.size(), 5u);
    MoviraVideo video = OpenClip(clip);
    Recorder rec;
    rec.flowsInFlight = 2;
    rec.Run(video.get());
    ASSERT_EQ(rec.shown.size(), 4u);
    for (std::size_t i = 0; i < rec.shown.size(); ++i) {
        EXPECT_TRUE(rec.shown[i].clean == decoded[i + 1].bytes) << "frame " << i + 1;
        EXPECT_FALSE(rec.shown[i].clean == rec.shown[i].copy.bytes) << "no vectors drawn";
    }
}

// Catches a grid of the wrong pitch, origin or extent, vectors pointing the
// wrong way, and a moving area bleeding into still ones. The square moves
// (+3, +2) per frame in the picture, that is (+3, -2) in buffer rows, which
// are bottom first.
TEST_F(FarnebackRunTest, GridOfSegmentsFollowsTheMotion) {
    motionclip::MotionSpec spec;  // 320 x 240
    spec.squareX = 100;
    spec.squareY = 80;
    spec.squareSize = 60;  // over frames 0..3: x 100..168, picture rows 80..145
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    MoviraVideo video = OpenClip(clip);
    Recorder rec;
    rec.Run(video.get());
    ASSERT_EQ(rec.shown.size(), 3u);
    const Bitmap& frame = rec.shown[1].copy;  // frame 2: square at x 106..165, rows 84..143

    // Still background: 30 pixels clear of every place the square has been.
    const auto still = [&](int x, int row) {
        const int top = frame.height - 1 - row;
        return Inside(frame, x, row) && (x < 70 || x > 198 || top < 50 || top > 175);
    };
    int gridPoints = 0;
    for (int row = 0; row < frame.height; ++row)
        for (int x = 0; x < frame.width; ++x) {
            if (x % 10 == 0 && row % 10 == 0) {
                EXPECT_TRUE(frame.IsVectorColour(x, row))
                    << "no segment starts at " << x << "," << row;
                ++gridPoints;
            } else if (still(x, row)) {
                EXPECT_FALSE(frame.IsVectorColour(x, row))
                    << "drawn off the grid at " << x << "," << row;
            }
        }
    EXPECT_EQ(gridPoints, 32 * 24);

    int moving = 0;
    for (int row = 0; row < frame.height; row += 10)
        for (int x = 0; x < frame.width; x += 10) {
            const int top = frame.height - 1 - row;
            if (x < 106 + 15 || x > 165 - 15 || top < 84 + 15 || top > 143 - 15) continue;
            ++moving;
            // The end point is the drawn pixel farthest from the start.
            std::pair<int, int> end{0, 0};
            for (const auto& p : DrawnAround(frame, x, row, 4))
                if (std::abs(p.first) + std::abs(p.second) >
                    std::abs(end.first) + std::abs(end.second))
                    end = p;
            EXPECT_NEAR(end.first, 3, 1) << "x of end at " << x << "," << row;
            EXPECT_NEAR(end.second, -2, 1) << "row of end at " << x << "," << row;
        }
    EXPECT_EQ(moving, 9);
}

// Catches drawing anything but a single point for a zero vector, and any
// change off the grid: on a still clip all 768 grid points turn pure blue,
// and inside the edge margin nothing else changes.
TEST_F(FarnebackRunTest, StillClipGetsOnePointPerGridPosition) {
    motionclip::MotionSpec spec;
    spec.stepX = spec.stepY = 0;
    spec.frames = 3;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "still", spec);
    const std::vector<Bitmap> decoded = motionclip::DecodeAll(clip);
    MoviraVideo video = OpenClip(clip);
    Recorder rec;
    rec.Run(video.get());
    ASSERT_EQ(rec.shown.size(), 2u);
    for (std::size_t i = 0; i < rec.shown.size(); ++i) {
        const Bitmap& shown = rec.shown[i].copy;
        const Bitmap& plain = decoded[i + 1];
        int changed = 0;
        for (std::size_t k = 0; k < shown.bytes.size(); k += 1) {
            if (shown.bytes[k] == plain.bytes[k]) continue;
            const int row = static_cast<int>(k / shown.stride);
            const int x = static_cast<int>(k % shown.stride) / 3;
            if (!Inside(shown, x, row)) continue;
            EXPECT_TRUE(x % 10 == 0 && row % 10 == 0)
                << "changed off the grid at " << x << "," << row;
            ++changed;
        }
        int points = 0;
        for (int row = 0; row < shown.height; row += 10)
            for (int x = 0; x < shown.width; x += 10) points += shown.IsVectorColour(x, row);
        EXPECT_EQ(points, 768);
        EXPECT_GE(changed, 26 * 18);  // a byte or more for each grid point inside the margin
    }
}

// Catches a run that leaves the video elsewhere or redecodes it: afterwards
// the last frame with its vectors is in the buffer, and asking for that frame
// again keeps them.
TEST_F(FarnebackRunTest, LeavesTheLastFrameWithVectorsInTheBuffer) {
    motionclip::MotionSpec spec;
    spec.frames = 3;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    MoviraVideo video = OpenClip(clip);
    Recorder rec;
    rec.Run(video.get());
    ASSERT_EQ(rec.shown.size(), 2u);
    EXPECT_TRUE(CurrentFrame(video.get()).bytes == rec.shown.back().copy.bytes);
    qlSetPositionFrame(video.get(), 2);
    EXPECT_TRUE(CurrentFrame(video.get()).bytes == rec.shown.back().copy.bytes)
        << "the video was not left at its last frame";
}

// Catches a cancel that does not stop at once, goes on drawing, or leaves the
// video elsewhere than on the last analysed frame (also with flows computed
// ahead, which move the video on). Also the answer after the very last
// frame, which is no interruption.
TEST_F(FarnebackRunTest, StopsWhereTheCallerSaysNo) {
    motionclip::MotionSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.squareSize = 40;
    spec.frames = 6;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    const std::vector<Bitmap> decoded = motionclip::DecodeAll(clip);
    for (const auto& [k, flowsInFlight] :
         {std::pair{1u, 1u}, {3u, 1u}, {1u, 3u}, {3u, 2u}, {5u, 2u}}) {
        SCOPED_TRACE(testing::Message() << "stop after " << k << ", flows " << flowsInFlight);
        MoviraVideo video = OpenClip(clip);
        Recorder rec;
        rec.stopAfter = k;
        rec.flowsInFlight = flowsInFlight;
        const FarnebackAnalysis::Result result = rec.Run(video.get());
        EXPECT_EQ(result.framesShown, k);
        EXPECT_EQ(result.stopped, k < 5);
        ASSERT_EQ(rec.shown.size(), k);
        EXPECT_EQ(rec.asked.size(), k);
        const Bitmap buffer = CurrentFrame(video.get());
        EXPECT_TRUE(buffer.bytes == rec.shown.back().copy.bytes);
        EXPECT_FALSE(buffer.bytes == decoded[k].bytes) << "no vectors in the buffer";
        qlSetPositionFrame(video.get(), k);
        EXPECT_TRUE(CurrentFrame(video.get()).bytes == buffer.bytes)
            << "video not left at frame " << k;
    }
}

// Catches a crash, a shown frame or a changed buffer where there is nothing
// to compare: one frame is converted only; no video does nothing.
TEST_F(FarnebackRunTest, OneFrameOrNoVideoShowsNothing) {
    motionclip::MotionSpec spec;
    spec.frames = 1;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "single", spec);
    MoviraVideo video = OpenClip(clip);
    const Bitmap before = CurrentFrame(video.get());
    Recorder one;
    const FarnebackAnalysis::Result result = one.Run(video.get());
    EXPECT_EQ(result.framesShown, 0u);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(one.shown.empty());
    EXPECT_TRUE(one.asked.empty());
    EXPECT_TRUE(CurrentFrame(video.get()).bytes == before.bytes);

    Recorder none;
    const FarnebackAnalysis::Result nothing = none.Run(nullptr);
    EXPECT_EQ(nothing.framesShown, 0u);
    EXPECT_TRUE(none.shown.empty());
    EXPECT_TRUE(none.asked.empty());
}

// Catches a stop asked for while the next flow is still being computed that
// waits for that computation (the 2-3 s Cancel of a busy machine), starts
// another flow after the stop, or leaves the video elsewhere than on the
// frame last shown. The flows of frames 2 on are held until the run has
// returned: a run that waited for them would never return before the
// guard below gives up.
TEST_F(FarnebackRunTest, StopWhileWaitingReturnsWithoutWaitingForTheFlow) {
    motionclip::MotionSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.squareSize = 40;
    spec.frames = 6;
    const fs::path clip = motionclip::MakeMotionClip(m_dir, "motion", spec);
    MoviraVideo video = OpenClip(clip);

    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<bool> runReturned{false};
    std::atomic<int> heldPastReturn{0};
    std::atomic<int> heldBeforeReturn{0};
    std::atomic<unsigned> launches{0};
    FarnebackAnalysis::SetFlowHooks([&](unsigned) { ++launches; },
                                    [&](unsigned frame) {
                                        if (frame < 2) return;
                                        std::unique_lock<std::mutex> lock(mutex);
                                        released.wait_for(lock, std::chrono::seconds(60),
                                                          [&] { return open; });
                                        ++(runReturned ? heldPastReturn : heldBeforeReturn);
                                    });
    unsigned launchesAtStop = 0;
    int waits = 0;
    Recorder rec;
    rec.flowsInFlight = 2;
    const FarnebackAnalysis::Result result = FarnebackAnalysis::Run(
        video.get(),
        [&](int w, int h, const unsigned char* pixels, const unsigned char*, std::size_t bytes) {
            Shown s{w, h, pixels, {}, {}};
            s.copy.bytes.assign(pixels, pixels + bytes);
            rec.shown.push_back(std::move(s));
        },
        [](unsigned, unsigned) { return true; }, 2,
        [&] {
            ++waits;
            if (rec.shown.empty()) return FarnebackAnalysis::Wait::kGoOn;
            launchesAtStop = launches;
            return FarnebackAnalysis::Wait::kStop;
        });
    runReturned = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    released.notify_all();
    FarnebackAnalysis::FinishAbandonedFlows();
    FarnebackAnalysis::SetFlowHooks({}, {});

    EXPECT_GT(waits, 0) << "never asked while the flow was computed";
    EXPECT_EQ(result.framesShown, 1u);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(heldBeforeReturn, 0) << "the run waited for a flow after the stop";
    EXPECT_GE(heldPastReturn, 1);
    EXPECT_EQ(launches, launchesAtStop) << "flows started after the stop";
    ASSERT_EQ(rec.shown.size(), 1u);
    const Bitmap buffer = CurrentFrame(video.get());
    EXPECT_TRUE(buffer.bytes == rec.shown[0].copy.bytes) << "not frame 1 with its vectors";
    qlSetPositionFrame(video.get(), 1);
    EXPECT_TRUE(CurrentFrame(video.get()).bytes == buffer.bytes) << "video not left at frame 1";
}

// Catches a time left given while the first, slow, frames and the bursts of
// flows computed side by side are all there is to go by, and a wrong rate
// once there is enough.
TEST(TimeLeftEstimate, WaitsForSeveralFramesAfterTheFirstThenUsesTheirRate) {
    // 100 frames, two flows at a time: frame 1 after 5 s of start-up, then
    // pairs every 2 s (1 s per frame).
    TimeLeftEstimate estimate(100, TimeLeftEstimate::MinFramesFor(2));
    EXPECT_EQ(TimeLeftEstimate::MinFramesFor(1), 4u);
    EXPECT_EQ(TimeLeftEstimate::MinFramesFor(4), 8u);
    EXPECT_FALSE(estimate.SecondsLeft().has_value());
    const struct {
        unsigned frame;
        double seconds;
        double left;  // < 0: no estimate yet
    } steps[] = {
        {1, 5.0, -1},
        {2, 5.01, -1},
        {3, 7.0, -1},
        {4, 7.01, -1},
        {5, 9.0, 95},  // (9 - 5) / 4 per frame, 95 frames to go
        {6, 9.01, 94.0 * 4.01 / 5},
        {7, 11.0, 93.0 * 6 / 6},
        {100, 104.0, 0},
    };
    for (const auto& s : steps) {
        estimate.Shown(s.frame, s.seconds);
        const std::optional<double> left = estimate.SecondsLeft();
        if (s.left < 0) {
            EXPECT_FALSE(left.has_value()) << "frame " << s.frame;
        } else {
            ASSERT_TRUE(left.has_value()) << "frame " << s.frame;
            EXPECT_NEAR(*left, s.left, 1e-9) << "frame " << s.frame;
        }
    }
}
