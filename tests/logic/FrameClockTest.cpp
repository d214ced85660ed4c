// The frame clock's choice of frame, its position and its frames-per-second
// line, with time handed in as plain values.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "FrameClock.h"

namespace {

// A global store whose current sequence maps phase straight to position
// (wrapped into 0..1 as the store does).
std::optional<double> Identity(double phase) { return phase - std::floor(phase); }

TickInputs Playing(double clipTime, uint32_t frames = 100, double rate = 25.0) {
    TickInputs in;
    in.hasVideo = true;
    in.frameCount = frames;
    in.frameRate = rate;
    in.clipTime = clipTime;
    in.playing = true;
    in.position = Identity;
    return in;
}

TickInputs Stopped(int slider, int sliderMax) {
    TickInputs in;
    in.hasVideo = true;
    in.frameCount = static_cast<uint32_t>(sliderMax) + 1;
    in.sliderValue = slider;
    in.sliderMax = sliderMax;
    return in;
}

// Frame for clip position: truncation, the low 32 bits and the modulo.
TEST(FrameAt, TruncatesWrapsAndNeverLeavesTheClip) {
    struct Case {
        double r;
        uint32_t n;
        uint32_t frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, 100, 0},         {0.255, 100, 25},
        {0.999, 100, 99},      {1.0, 100, 0},  // the end of the clip is its first frame
        {1.5, 100, 50},        {0.5, 3, 1},
        {1.0, 0xffffffffu, 0}, {-0.5, 100, 46},  // -50 as 32 unsigned bits is 4294967246
        {nan, 100, 0},         {1e30, 100, 0},   // no undefined conversion
        {0.5, 0, 0},                             // no frames: no division by zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameClock::FrameAt(c.r, c.n), c.frame) << "r " << c.r << " n " << c.n;
    }
}

// Free-running over 100 frames at 25 fps: frame floor(phase x 100), looping every 4 s.
TEST(FrameClockTick, FreeRunningLoopsOverTheClipDuration) {
    struct Step {
        double t;
        uint32_t frame;
        double position;
    };
    const Step steps[] = {
        {1000.0, 0, 0.0}, {1001.0, 25, 0.25}, {1002.0, 50, 0.5},  {1003.96, 99, 0.99},
        {1004.0, 0, 0.0}, {1005.0, 25, 0.25}, {1005.0, 25, 0.25}, {1007.1, 77, 0.775},
    };
    FrameClock clock;
    ClockState m;
    uint32_t last = 0;
    for (const Step& s : steps) {
        const TickResult r = clock.Tick(Playing(s.t), m);
        EXPECT_EQ(r.showFrame, s.frame != last) << "t " << s.t;
        EXPECT_EQ(clock.LastFrame(), s.frame) << "t " << s.t;
        if (r.showFrame) {
            EXPECT_EQ(r.frame, s.frame);
        }
        EXPECT_NEAR(m.position, s.position, 1e-9) << "t " << s.t;
        last = s.frame;
    }
}

// The phase of the beat mode: 8 beats of 0.5 s from beat 0 at t = 100, also before it.
TEST(FrameClockBeatPhase, RestartsEveryBeatCountBeatsFromBeatZero) {
    struct Case {
        double t;
        double phase;
    };
    const Case cases[] = {
        {100.0, 0.0},   {101.0, 0.25},  {103.9, 0.975}, {104.0, 0.0}, {105.0, 0.25},
        {108.0, 0.0},   {99.9, -0.025}, {99.0, -0.25},  // before beat 0: k < 0, remainder < 0
        {96.1, -0.975}, {96.0, 0.0},    {95.0, -0.25},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(FrameClock::BeatPhase(c.t, 100.0, 0.5, 8), c.phase, 1e-12) << "t " << c.t;
    }
    // A beat count below 1 cannot divide by zero.
    EXPECT_NEAR(FrameClock::BeatPhase(101.25, 100.0, 0.5, 0), 0.5, 1e-12);
}

// Beat mode through a tick: the phase comes from the tempo, not the clip duration.
TEST(FrameClockTick, BeatModeUsesTheTappedTempo) {
    FrameClock clock;
    ClockState m;
    m.beatPeriod = 0.5;
    m.beatOrigin = 100.0;
    TickInputs in = Playing(101.0);
    in.beatCount = 8;
    const TickResult r = clock.Tick(in, m);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 25u);
    EXPECT_DOUBLE_EQ(m.position, 0.25);
}

// A position of exactly 1.0 from the store shows frame 0.
TEST(FrameClockTick, PositionOneShowsFrameZero) {
    FrameClock clock;
    ClockState m;
    TickInputs in = Playing(1001.0);
    in.position = [](double) { return std::optional<double>(0.3); };
    EXPECT_EQ(clock.Tick(in, m).frame, 30u);
    in.position = [](double) { return std::optional<double>(1.0); };
    const TickResult r = clock.Tick(in, m);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 0u);
}

// Without a global store, or with a clip of 0 frames, the picture and m_position hold.
TEST(FrameClockTick, MissingStoreOrNoFramesKeepsFrameAndPosition) {
    FrameClock clock;
    ClockState m;
    ASSERT_TRUE(clock.Tick(Playing(1001.0), m).showFrame);  // frame 25
    const double before = m.position;

    TickInputs noStore = Playing(1002.0);
    noStore.position = [](double) { return std::optional<double>(); };
    EXPECT_FALSE(clock.Tick(noStore, m).showFrame);
    noStore.position = nullptr;
    EXPECT_FALSE(clock.Tick(noStore, m).showFrame);

    int asked = 0;
    TickInputs empty = Playing(1002.0, 0);
    empty.position = [&asked](double p) {
        ++asked;
        return std::optional<double>(p);
    };
    EXPECT_FALSE(clock.Tick(empty, m).showFrame);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(clock.LastFrame(), 25u);
    EXPECT_EQ(m.position, before);
}

// Stopped: the slider's frame and position; the store is not consulted; a
// one-frame video gets position 0 instead of 0 / 0.
TEST(FrameClockTick, StoppedFollowsTheSlider) {
    FrameClock clock;
    ClockState m;
    int asked = 0;
    TickInputs in = Stopped(25, 99);
    in.position = [&asked](double p) {
        ++asked;
        return std::optional<double>(p);
    };
    TickResult r = clock.Tick(in, m);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 25u);
    EXPECT_DOUBLE_EQ(m.position, 25.0 / 99.0);
    EXPECT_EQ(asked, 0);

    r = clock.Tick(Stopped(0, 0), m);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 0u);
    EXPECT_EQ(m.position, 0.0);
}

// The clock's state is the process's, not the video's: a second video whose
// first frame equals the last one shown shows nothing new on that tick.
TEST(FrameClockTick, LastFrameSurvivesOpeningAnotherVideo) {
    FrameClock clock;
    ClockState m;
    ASSERT_TRUE(clock.Tick(Stopped(7, 99), m).showFrame);
    TickInputs other = Stopped(7, 49);
    EXPECT_FALSE(clock.Tick(other, m).showFrame);
    other.sliderValue = 8;
    EXPECT_TRUE(clock.Tick(other, m).showFrame);
}

// "FPS: %d" once per second of the millisecond counter, counting frame
// changes (not ticks), catching up 1000 ms per tick, and not without a video.
TEST(FrameClockTick, FpsLineCountsFrameChangesOncePerSecond) {
    struct Step {
        uint32_t nowMs;
        bool hasVideo;
        int slider;
        const char* line;  // null: no line on this tick
    };
    const Step steps[] = {
        {3000, false, 0, nullptr},  // first tick of the process: the second starts here
        {3500, true, 1, nullptr},  {3700, true, 2, nullptr},
        {3900, true, 2, nullptr},  {4000, true, 3, nullptr},   // 1000 ms is not more than a second
        {4001, true, 3, "FPS: 3"},                             // three changes, four ticks
        {5001, true, 3, "FPS: 0"},                             // a still picture counts 0
        {5500, true, 4, nullptr},  {9000, false, 5, nullptr},  // no video: no line
        {9000, true, 5, "FPS: 2"}, {9001, true, 5, "FPS: 0"},  // behind: one second per tick
        {9002, true, 5, "FPS: 0"}, {9003, true, 5, "FPS: 0"},  // caught up
        {9004, true, 5, nullptr},
    };
    FrameClock clock;
    ClockState m;
    for (const Step& s : steps) {
        TickInputs in = Stopped(s.slider, 99);
        in.nowMs = s.nowMs;
        in.hasVideo = s.hasVideo;
        const TickResult r = clock.Tick(in, m);
        if (s.line == nullptr) {
            EXPECT_FALSE(r.fpsLine.has_value())
                << "at " << s.nowMs << ": " << r.fpsLine.value_or("");
        } else {
            EXPECT_EQ(r.fpsLine.value_or("(none)"), s.line) << "at " << s.nowMs;
        }
    }
}

// The 32-bit millisecond counter wraps; the second is still measured right.
TEST(FrameClockTick, FpsSecondSpansTheCounterWrap) {
    FrameClock clock;
    ClockState m;
    TickInputs in = Stopped(0, 99);
    in.nowMs = 0xfffffe00u;
    EXPECT_FALSE(clock.Tick(in, m).fpsLine);
    in.nowMs = 0x100u;  // 768 ms later
    EXPECT_FALSE(clock.Tick(in, m).fpsLine);
    in.nowMs = 0x1e9u;  // 1001 ms later
    EXPECT_EQ(clock.Tick(in, m).fpsLine.value_or(""), "FPS: 0");
}

}  // namespace
