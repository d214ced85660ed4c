// The playback engine's tick on the real model, a clip made at test time and
// the global store of a fresh folder (whose current sequence maps phase
// straight to position), with the time handed in: which frame each tick
// shows in the stopped, free-running and beat modes.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Performance.h"
#include "PlaybackEngine.h"
#include "SharedBlocks.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "clips.h"

namespace fs = std::filesystem;
using testsupport::InFolder;

namespace {

// 40 frames at 25 per second: the clip runs 1.6 s.
constexpr int kFrames = 40;
constexpr double kDuration = 1.6;

// The middle of frame k, `loops` clip durations on.
double MiddleOf(int k, int loops = 0) { return loops * kDuration + (k + 0.5) / 25.0; }

// The frame a tick at clip time t shows; nothing when the picture holds.
std::optional<uint32_t> TickAt(PlaybackEngine& engine, double t, uint32_t ms = 0) {
    const TickResult result = engine.Tick({ms, t});
    if (!result.showFrame) return std::nullopt;
    return result.frame;
}

class PlaybackEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(model.OpenVideo(clip.wstring())); }

    testsupport::TempDir dir{"engine"};
    InFolder here{dir.path()};
    fs::path clip = testsupport::makeClip(dir.path(), "clip", {32, 24, kFrames});
    Performance model;
    PlaybackEngine engine{model};
};

struct TickCase {
    double t;
    std::optional<uint32_t> shown;  // nothing: the picture holds
};

void ExpectTicks(PlaybackEngine& engine, const std::vector<TickCase>& cases) {
    for (const TickCase& c : cases) {
        EXPECT_EQ(TickAt(engine, c.t), c.shown) << "tick at " << c.t;
    }
}

}  // namespace

// Catches a free-running phase not taken from the clip clock, a loop that
// does not restart at the clip's duration, a frame shown again when the one
// due has not changed, and a playing tick that follows the slider.
TEST_F(PlaybackEngineTest, PlayingRunsForwardsAndLoopsOnTheClipClock) {
    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(30);  // not read while playing
    model.Play(true);
    ExpectTicks(engine, {{MiddleOf(3), 3u},
                         {MiddleOf(3) + 0.001, std::nullopt},
                         {MiddleOf(10), 10u},
                         {MiddleOf(39), 39u},
                         {MiddleOf(2, 1), 2u},
                         {MiddleOf(2, 10), std::nullopt},
                         {MiddleOf(20, 10), 20u}});
    EXPECT_NEAR(model.Clock().position, 20.5 / kFrames, 1e-9);
    EXPECT_EQ(engine.LastFrame(), 20u);
}

// Catches a tapped tempo not spread over the beat count, a beat count read
// once instead of at every tick, a phase not restarting on the beat
// count's beats (also before beat 0), and "Clear Beat" not going back to
// the clip's own duration.
TEST_F(PlaybackEngineTest, BeatModeSpreadsTheTappedTempoOverTheBeatCount) {
    for (int i = 0; i < 5; ++i) model.Tap(100.0 + 0.5 * i);  // 120 BPM from 100 s
    ASSERT_EQ(model.Clock().beatPeriod, 0.5);
    model.Play(true);
    // Eight beats of 0.5 s: the phase runs 0..1 in 4 s from beat 0.
    ExpectTicks(engine, {{101.0, 10u},   // phase 0.25
                         {102.5, 25u},   // 0.625
                         {104.25, 2u},   // 8.5 beats: the ninth starts it again
                         {99.0, 30u}});  // two beats before beat 0: 0.75
    model.SetBeatCount(4);
    ExpectTicks(engine, {{101.0, 20u}});  // two beats of four
    EXPECT_DOUBLE_EQ(model.Clock().position, 0.5);
    model.ClearBeat();
    ExpectTicks(engine, {{MiddleOf(5, 70), 5u}});
}

// Catches a stopped tick that does not follow the slider, a slider beyond
// the clip's last frame (a range set for another clip) asking for a frame
// the clip lacks, and playing that moves the slider or forgets it.
TEST_F(PlaybackEngineTest, StoppedFollowsTheSlider) {
    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(7);
    ExpectTicks(engine, {{5.0, 7u}, {6.0, std::nullopt}});
    EXPECT_DOUBLE_EQ(model.Clock().position, 7.0 / (kFrames - 1));
    model.SetFrameRange(0, 60);
    model.SetFrame(50);
    ExpectTicks(engine, {{6.0, 39u}});
    EXPECT_DOUBLE_EQ(model.Clock().position, 1.0);

    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(12);
    model.Play(true);
    ExpectTicks(engine, {{MiddleOf(4), 4u}});
    EXPECT_EQ(model.Frame(), 12);
    model.Play(false);
    ExpectTicks(engine, {{MiddleOf(30), 12u}});
}

// Catches a playing tick that shows a frame (or moves the cursor) without a
// global store, and a store that is not tried again once it can be opened.
TEST_F(PlaybackEngineTest, WithoutAGlobalStoreThePictureHoldsUntilItOpens) {
    std::ofstream("GLOBAL.xml") << "not a store\n";
    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(6);
    ExpectTicks(engine, {{1.0, 6u}});
    const double stoppedAt = model.Clock().position;
    model.Play(true);
    ExpectTicks(engine, {{MiddleOf(20), std::nullopt}, {MiddleOf(30), std::nullopt}});
    EXPECT_EQ(model.Clock().position, stoppedAt);
    EXPECT_EQ(engine.LastFrame(), 6u);
    fs::remove("GLOBAL.xml");
    ExpectTicks(engine, {{MiddleOf(30), 30u}});
}

// Catches a clock shared between engines (one per process, as a singleton
// would be), a clock reset by opening another video (the second clip's
// first frame, equal to the last one shown, would be shown again), and a
// frames-per-second line that counts ticks rather than frame changes.
TEST_F(PlaybackEngineTest, EachEngineKeepsItsClockAcrossVideos) {
    Performance otherModel;
    PlaybackEngine other{otherModel};
    ASSERT_TRUE(otherModel.OpenVideo(clip.wstring()));
    otherModel.SetFrameRange(0, kFrames - 1);
    otherModel.SetFrame(9);
    ASSERT_EQ(TickAt(other, 0.0), 9u);

    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(9);
    ASSERT_EQ(TickAt(engine, 0.0, 0), 9u);
    const fs::path second = testsupport::makeClip(dir.path(), "second", {32, 24, 20});
    ASSERT_TRUE(model.OpenVideo(second.wstring()));
    model.SetFrameRange(0, 19);
    model.SetFrame(9);
    EXPECT_EQ(TickAt(engine, 0.0, 400), std::nullopt);
    model.SetFrameRange(0, 19);
    model.SetFrame(3);
    EXPECT_EQ(TickAt(engine, 0.0, 800), 3u);
    const TickResult nextSecond = engine.Tick({1001, 0.0});
    EXPECT_FALSE(nextSecond.showFrame);
    EXPECT_EQ(nextSecond.fpsLine, std::optional<std::string>("FPS: 2"));
    EXPECT_EQ(other.LastFrame(), 9u);
}

// Catches a pace woken before the frame due changes (or long after it), a
// foreseen frame other than the one due when the wake comes, a pace that
// misses the loop back to frame 0 or the tapped tempo, the look-ahead and
// the tick picking frames apart, and a pace kept while stopped.
TEST_F(PlaybackEngineTest, ThePaceWakesWhenTheFrameDueChanges) {
    engine.StartAhead(clip.wstring().c_str(), std::nullopt);
    ASSERT_NE(engine.Ahead(), nullptr);
    struct PaceCase {
        const char* name;
        double t;
        uint32_t shown;
        double wake;  // when the next frame falls due
        uint32_t next;
    };
    const PaceCase freeRunning[] = {
        {"forwards", MiddleOf(5), 5, 6 / 25.0, 6},
        {"loop", MiddleOf(39), 39, kDuration, 0},
    };
    // 120 BPM from 99 s over 8 beats: 0.1 s a frame.
    const PaceCase beat = {"beat", 101.05, 20, 101.1, 21};
    model.Play(true);
    const auto check = [&](const PaceCase& c) {
        SCOPED_TRACE(c.name);
        engine.Tick({0, c.t});
        engine.LookAhead(c.t, true, false);
        // Until every frame the curve asks for is decoded, a tick may show
        // a stand-in; then it shows the due one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return engine.Ahead()->ReadyCount() == 40u; }));
        engine.Tick({0, c.t});
        EXPECT_EQ(engine.Ahead()->ShownFrame(), c.shown);
        EXPECT_EQ(engine.LastFrame(), c.shown);
        const std::optional<double> wake = engine.LookAhead(c.t, true, false);
        ASSERT_TRUE(wake.has_value());
        EXPECT_GE(*wake, c.wake - 1e-9);
        EXPECT_LE(*wake, c.wake + 0.0005);
        EXPECT_EQ(engine.NextWake(), wake);
        ASSERT_TRUE(engine.NextChange().has_value());
        EXPECT_EQ(engine.NextChange()->frame, c.next);
        EXPECT_EQ(engine.FrameDueAt(*wake), c.next);
        EXPECT_EQ(engine.FrameDueAt(c.wake - 0.001), c.shown);
    };
    for (const PaceCase& c : freeRunning) check(c);
    for (int i = 0; i < 5; ++i) model.Tap(99.0 + 0.5 * i);
    check(beat);

    model.Play(false);
    engine.Tick({0, 102.0});
    EXPECT_EQ(engine.LookAhead(102.0, true, false), std::nullopt);
    EXPECT_EQ(engine.NextWake(), std::nullopt);
    EXPECT_EQ(engine.FrameDueAt(101.1), std::nullopt);
}

// Catches a stream fed with another picture than the one the engine shows
// (decoded ahead or on the video's own handle), sent on another port than
// the model's, and an encoder (with its shared block) kept after "Stream:"
// is unticked.
TEST_F(PlaybackEngineTest, TheStreamTakesTheShownPicture) {
    struct StreamCase {
        const char* name;
        bool ahead;
        unsigned short port;
        int frame;
    };
    const StreamCase cases[] = {{"on the video's handle", false, 43100, 7},
                                {"decoded ahead", true, 43101, 11}};
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::removeBlock(c.port);
        if (c.ahead) {
            // As the window does: the decoder starts on a video just opened
            // (it checks its own decode against the video's frame 0).
            ASSERT_TRUE(model.OpenVideo(clip.wstring()));
            engine.StartAhead(clip.wstring().c_str(), std::nullopt);
        }
        model.SetFrameRange(0, kFrames - 1);
        model.SetFrame(c.frame);
        model.SetPort(c.port);
        engine.Tick({0, 0.0});
        engine.LookAhead(0.0, true, false);
        if (c.ahead) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return engine.Ahead()->IsReady(c.frame); }));
            engine.Tick({0, 0.0});
        }
        ASSERT_EQ(engine.LastFrame(), static_cast<uint32_t>(c.frame));

        model.SetStream(true, std::nullopt);  // the engine hears the model
        EXPECT_EQ(engine.Encoder(), nullptr);
        ASSERT_TRUE(engine.SendToStream(engine.ShownPixels()));
        EXPECT_NE(engine.Encoder(), nullptr);
        // Rows leave in the order Movira holds them: bottom row first.
        const std::vector<uint8_t> sent =
            testsupport::rowsTurnedOver(testsupport::framePackedRgb(32, 24, c.frame), 32 * 3);
        EXPECT_EQ(testsupport::filledSlotsHolding(testsupport::readBlockFile(c.port), sent), 1);

        model.SetStream(false, std::nullopt);
        EXPECT_EQ(engine.Encoder(), nullptr);
        EXPECT_FALSE(testsupport::blockExists(c.port));
    }
}

// Catches a shown frame that never reaches the stream when its bitmap is
// not made at the tick that shows it (a HAP frame drawn from its texture,
// whose bitmap the decoder's presenter makes later), and one sent again at
// every tick after: each frame shown goes out once, at the tick that finds
// its bitmap made.
TEST_F(PlaybackEngineTest, EachShownFrameGoesToTheStreamOnceItsBitmapIsMade) {
    struct LateCase {
        const char* name;
        testsupport::ClipSpec spec;
        bool texture;
        unsigned short port;
    };
    const LateCase cases[] = {
        {"bitmap", {32, 24, kFrames}, false, 43102},
        {"hap", {32, 24, kFrames, 25, 1, "mov", "-c:v hap -format hap"}, true, 43103},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::removeBlock(c.port);
        const fs::path path = testsupport::makeClip(dir.path(), c.name, c.spec);
        ASSERT_TRUE(model.OpenVideo(path.wstring()));
        engine.StartAhead(path.wstring().c_str(), std::nullopt);
        model.SetFrameRange(0, kFrames - 1);
        model.SetPort(c.port);
        model.SetStream(true, std::nullopt);
        // Nothing shown yet: nothing owed.
        EXPECT_FALSE(engine.SendShownToStream(false));
        // The whole clip at hand, the frames shown below not made for showing.
        engine.LookAhead(0.0, false, false);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return engine.Ahead()->IsIdle() && engine.Ahead()->ReadyCount() == kFrames; }));
        for (int frame : {9, 23}) {
            SCOPED_TRACE(frame);
            model.SetFrame(frame);
            const EngineTick shown = engine.Tick({0, 0.0});
            ASSERT_TRUE(shown.showFrame);
            ASSERT_EQ(engine.LastFrame(), static_cast<uint32_t>(frame));
            std::size_t bytes = 0;
            EXPECT_EQ(engine.ShownCompact(bytes) != nullptr, c.texture);
            bool sent = engine.SendShownToStream(true);
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return sent || engine.SendShownToStream(false); }));
            EXPECT_NE(engine.Encoder(), nullptr);
            EXPECT_FALSE(engine.SendShownToStream(false));
        }
        model.SetStream(false, std::nullopt);
        engine.StopAhead();
    }
}

// Catches a cursor redrawn at every tick between frame changes (drawing is
// most of a tick's cost), one never redrawn while the frame holds, and a
// redraw asked for when the cursor did not move or the frame changed.
TEST_F(PlaybackEngineTest, TheCursorAloneIsRedrawnOnceATimerInterval) {
    struct CursorCase {
        uint32_t ms;
        double t;
        bool shown;
        bool redraw;
    };
    model.Play(true);
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const CursorCase cases[] = {
        {0, MiddleOf(5) - 0.01, true, false},   // frame 5: drawn with its cursor
        {10, MiddleOf(5) - 0.005, false, false},  // moved, but drawn 10 ms ago
        {40, MiddleOf(5), false, true},
        {50, MiddleOf(5) + 0.005, false, false},
        {80, MiddleOf(6), true, false},
    };
    // clang-format on
    for (const CursorCase& c : cases) {
        const EngineTick tick = engine.Tick({c.ms, c.t});
        EXPECT_EQ(tick.showFrame, c.shown) << "at " << c.ms << " ms";
        EXPECT_EQ(tick.redrawCursor, c.redraw) << "at " << c.ms << " ms";
    }
    model.Play(false);
    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(6);
    // Stopped on the frame shown: the cursor jumps to the slider's place once.
    EXPECT_TRUE(engine.Tick({200, 0.0}).redrawCursor);
    EXPECT_FALSE(engine.Tick({300, 0.0}).redrawCursor);
}
