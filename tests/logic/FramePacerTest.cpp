// When the frame clock wakes: the next frame change found from the clock's
// own arithmetic, so that every change comes at the moment it is due (and
// not at the next 30 ms sample), and the frames the curve will ask for.
// Time is a plain number here: nothing waits.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "FrameClock.h"
#include "FramePacer.h"

namespace {

constexpr uint32_t kFrames = 100;
constexpr double kResolution = 0.0002;

// The free-running clock through a straight curve, as a tick computes it.
FramePacer::DueAt FreeRunning(double rate, double speed = 1.0, bool backwards = false) {
    return [=](double t) -> std::optional<uint32_t> {
        const double phase = FrameClock::FreeRunningPhase(t * speed, kFrames, rate);
        return FrameClock::FrameAt(backwards ? 1.0 - phase : phase, kFrames);
    };
}

}  // namespace

// Catches a wake time that is not the moment the next frame falls due
// (sampling on a fixed grid, as the 30 ms timer did, which shows 25 fps at
// 30 and 60 ms in turn), for the usual clip rates: following the wakes one
// after another, every change comes one frame duration after the last.
TEST(FramePacerTest, WakesExactlyWhenEachFrameFallsDue) {
    for (const double rate : {24.0, 25.0, 30.0, 50.0, 60.0}) {
        SCOPED_TRACE(::testing::Message() << rate << " frames per second");
        const FramePacer::DueAt dueAt = FreeRunning(rate);
        double now = 5000.0123;  // the clip clock is absolute, not zero at start
        std::optional<uint32_t> shown = dueAt(now);
        double lastChange = -1.0;
        for (int i = 0; i < 3 * static_cast<int>(rate); ++i) {
            const std::optional<double> wake = FramePacer::NextChange(dueAt, now, 0.1, kResolution);
            ASSERT_TRUE(wake.has_value());
            // The change the arithmetic puts next: the next multiple of one
            // frame duration on the clip clock.
            const double due = (std::floor(now * rate + 1e-9) + 1.0) / rate;
            EXPECT_GE(*wake, due - 1e-9);
            EXPECT_LE(*wake, due + kResolution + 1e-9);
            // Woken then, the clock shows the next frame.
            const std::optional<uint32_t> next = dueAt(*wake);
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(*next, (*shown + 1) % kFrames);
            // A timer set in whole milliseconds never wakes before it.
            const int delayMs = FramePacer::DelayMs(now, *wake);
            EXPECT_GE(delayMs / 1000.0, *wake - now - 1e-9);
            EXPECT_LT(delayMs / 1000.0, *wake - now + 0.001 + 1e-9);
            if (lastChange >= 0.0) {
                EXPECT_NEAR(*wake - lastChange, 1.0 / rate, 2 * kResolution);
            }
            lastChange = *wake;
            now = *wake;
            shown = next;
        }
    }
}

// Catches a pacer that reports a change where the curve holds still (the
// clock would wake for nothing, or never fall back to the 30 ms timer), and
// one that misses a change just inside the horizon.
TEST(FramePacerTest, NoWakeWhileTheCurveHolds) {
    const FramePacer::DueAt still = [](double) { return std::optional<uint32_t>(7); };
    EXPECT_FALSE(FramePacer::NextChange(still, 10.0, 0.1, kResolution).has_value());
    const FramePacer::DueAt none = [](double) { return std::optional<uint32_t>(); };
    EXPECT_FALSE(FramePacer::NextChange(none, 10.0, 0.1, kResolution).has_value());
    const FramePacer::DueAt late = [](double t) {
        return std::optional<uint32_t>(t < 10.0995 ? 1 : 2);
    };
    const std::optional<double> wake = FramePacer::NextChange(late, 10.0, 0.1, kResolution);
    ASSERT_TRUE(wake.has_value());
    EXPECT_NEAR(*wake, 10.0995, kResolution + 1e-9);
}

// Catches frames asked for out of the order they fall due, twice, or missed,
// forwards, backwards and at double speed (the whole clip comes within the
// look-ahead and wraps round to frame 0, each frame once).
TEST(FramePacerTest, ComingFramesInTheOrderTheyFallDue) {
    struct Case {
        double speed;
        bool backwards;
        std::vector<uint32_t> expected;
    };
    std::vector<Case> cases(3);
    // 25 fps, 100 frames: clip time 1000.4 is phase 0.1; 1.99 s later 0.5975.
    for (uint32_t f = 10; f <= 59; ++f) cases[0].expected.push_back(f);
    cases[0].speed = 1.0;
    for (uint32_t f = 89; f >= 40; --f) cases[1].expected.push_back(f);
    cases[1].speed = 1.0;
    cases[1].backwards = true;
    cases[2].speed = 2.0;
    for (uint32_t f = 10; f <= 99; ++f) cases[2].expected.push_back(f);
    for (uint32_t f = 0; f <= 9; ++f) cases[2].expected.push_back(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed << (c.backwards ? " back" : ""));
        const auto frames = FramePacer::Coming(FreeRunning(25.0, c.speed, c.backwards),
                                               (1000.4 + 1e-6) / c.speed, 1.99, 1.0 / 60.0, 1000);
        EXPECT_EQ(frames, c.expected);
    }
    EXPECT_EQ(FramePacer::Coming(FreeRunning(25.0), 1000.4 + 1e-6, 1.99, 1.0 / 60.0, 5).size(), 5u);
}

// Catches frames named as the next ones shown that a tick will not show:
// a fast curve passes over frames between two changes no closer than the
// spacing, no tick comes while the one before is still drawing, and a tick
// comes late after its timer and shows the frame due then (a frame
// foreseen at the timer's moment is one the scratch has already left).
// Against the ticks themselves, found by stepping the clock in 0.1 ms
// steps: a timer due wherever the frame due differs from the one shown
// and the spacing and the drawing allow, its tick `late` after it.
TEST(FramePacerTest, NextShownAreTheFramesTheTicksShow) {
    const double now = 1000.4 + 1e-6;
    constexpr double kSpacing = 0.012;  // a screen's rate
    const struct {
        const char* what;
        double inHand, drawing, late;  // inHand: the tick in hand draws on so long
    } models[] = {
        {"a screen's spacing alone", 0.0, 0.0, 0.0},
        {"drawing longer than that", 0.016, 0.016, 0.0},
        {"the tick in hand done, later ones drawing long", 0.0, 0.045, 0.0},
        {"ticks 3 ms late", 0.0, 0.0, 0.003},
        {"both", 0.019, 0.019, 0.0045},
    };
    for (const auto& m : models) {
        for (const double speed : {1.0, 2.5, 4.0, 7.0}) {
            for (const bool backwards : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << m.what << ", speed " << speed << (backwards ? " back" : ""));
                const FramePacer::DueAt dueAt = FreeRunning(25.0, speed, backwards);
                const FramePacer::Ticks ticks{.lastChange = now - 0.005,
                                              .spacing = kSpacing,
                                              .earliest = now + m.inHand,
                                              .drawing = m.drawing,
                                              .late = m.late};
                std::vector<FramePacer::Change> expected;
                std::optional<uint32_t> shown = dueAt(now);
                double last = ticks.lastChange;
                double earliest = ticks.earliest;
                for (double t = now; expected.size() < 8; t += 0.0001) {
                    if (dueAt(t) == shown || t < last + kSpacing - 1e-9 || t < earliest - 1e-9)
                        continue;
                    const double tick = t + m.late;
                    shown = dueAt(tick);
                    expected.push_back({t, *shown});
                    t = last = tick;
                    earliest = tick + m.drawing;
                }
                const std::vector<FramePacer::Change> next =
                    FramePacer::NextShown(dueAt, now, ticks, 0.1, kResolution, 8);
                ASSERT_EQ(next.size(), expected.size());
                for (std::size_t i = 0; i < next.size(); ++i) {
                    SCOPED_TRACE(::testing::Message() << "change " << i);
                    EXPECT_EQ(next[i].frame, expected[i].frame);
                    EXPECT_NEAR(next[i].at, expected[i].at, 0.0003);
                }
            }
        }
    }
    // A curve that holds: nothing is shown next.
    const FramePacer::DueAt still = [](double) { return std::optional<uint32_t>(7); };
    EXPECT_TRUE(FramePacer::NextShown(still, 1000.0, {.lastChange = 999.9, .spacing = 0.012}, 0.1,
                                      kResolution, 8)
                    .empty());
}

// Catches a tick that blocks or shows nothing while the due frame is not
// decoded, one that counts the stand-in as the due frame (and so never shows
// the due one when it arrives), and a stand-in shown while the store is
// missing (the picture must hold then).
TEST(FramePacerTest, StandInFrameThenTheDueOneAtTheNextTick) {
    FrameClock clock;
    ClockState members;
    bool decoded = false;
    TickInputs in;
    in.hasVideo = true;
    in.playing = true;
    in.frameCount = 100;
    in.frameRate = 25.0;
    in.clipTime = 1000.0 + 40.5 / 25.0;  // frame 40 due
    in.position = [](double phase) { return std::optional<double>(phase); };
    in.pick = [&](uint32_t due) { return decoded ? due : 37u; };
    TickResult r = clock.Tick(in, members);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 37u);
    r = clock.Tick(in, members);
    EXPECT_FALSE(r.showFrame);  // still not there: nothing new
    decoded = true;
    r = clock.Tick(in, members);
    EXPECT_TRUE(r.showFrame);
    EXPECT_EQ(r.frame, 40u);
    // No store: no frame is computed, so nothing is picked or shown.
    decoded = false;
    in.position = [](double) { return std::optional<double>(); };
    r = clock.Tick(in, members);
    EXPECT_FALSE(r.showFrame);
    EXPECT_EQ(clock.LastFrame(), 40u);
}
