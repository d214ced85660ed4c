// Tapping a tempo with "BEAT" and clearing it with "Clear Beat".

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "FrameClock.h"

namespace {

constexpr double kClear = -1.0;  // the step presses "Clear Beat" instead of tapping

struct TapStep {
    double t;          // clip time of the tap, or kClear
    const char* text;  // tempo text shown after the step, null: left as it was
    double tapCount;
    double intervalSum;
    double period;
    double origin;
};

// Five taps 0.5 s apart from t = 100: the tempo is set at the fifth.
const std::vector<TapStep> kFirstRun = {
    {100.0, nullptr, 0, 0.0, 0.0, 100.0},  {100.5, nullptr, 1, 0.5, 0.0, 100.0},
    {101.0, nullptr, 2, 1.0, 0.0, 100.0},  {101.5, nullptr, 3, 1.5, 0.0, 100.0},
    {102.0, "120.00", 4, 2.0, 0.5, 100.0},
};

// Runs kFirstRun, then the steps that follow it.
void RunTaps(const std::vector<TapStep>& then) {
    std::vector<TapStep> steps = kFirstRun;
    steps.insert(steps.end(), then.begin(), then.end());
    ClockState m;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TapStep& s = steps[i];
        const std::optional<std::string> text =
            s.t == kClear ? std::optional<std::string>(FrameClock::ClearBeat(m))
                          : FrameClock::BeatTap(m, s.t);
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.text == nullptr) {
            EXPECT_FALSE(text.has_value()) << text.value_or("");
        } else {
            EXPECT_EQ(text.value_or("(none)"), s.text);
        }
        EXPECT_DOUBLE_EQ(m.tapCount, s.tapCount);
        EXPECT_NEAR(m.tapIntervalSum, s.intervalSum, 1e-12);
        EXPECT_NEAR(m.beatPeriod, s.period, 1e-12);
        EXPECT_DOUBLE_EQ(m.beatOrigin, s.origin);
    }
}

// Four taps give three intervals and no tempo; the fifth sets the mean
// interval; later taps of the run refine it.
TEST(BeatTap, FifthTapSetsTheMeanIntervalAsTempo) {
    RunTaps({{102.6, "115.38", 5, 2.6, 0.52, 100.0}});
}

// More than 2 s after the last tap a new run starts: beat 0 moves to that
// tap while the running tempo keeps its period. Exactly 2 s continues the run.
TEST(BeatTap, GapOfMoreThanTwoSecondsStartsANewRun) {
    RunTaps({
        {104.5, nullptr, 0, 0.0, 0.5, 104.5},  // new run, period kept
        {106.5, nullptr, 1, 2.0, 0.5, 104.5},  // exactly 2 s: same run
    });
}

// "Clear Beat" shows "0.0" and stops the tempo but keeps the last tap time and
// beat 0: a tap within 2 s continues the old timing with count and sum from 0.
TEST(BeatTap, ClearBeatKeepsTheRunsTiming) {
    RunTaps({
        {kClear, "0.0", 0, 0.0, 0.0, 100.0},
        {103.0, nullptr, 1, 1.0, 0.0, 100.0},  // its interval to the tap before counts
        {103.6, nullptr, 2, 1.6, 0.0, 100.0},
        {104.2, nullptr, 3, 2.2, 0.0, 100.0},
        {104.8, "85.71", 4, 2.8, 0.7, 100.0},
    });
}

}  // namespace
