// Quantized cues on a fake clock: each action waits for the next boundary
// of the beat as the beat is at each tick.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quantize.h"
#include "RecordingActions.h"

namespace {

struct Step {
    double t;                                    // the clock when this step happens
    std::function<void(QuantizedActions&)> ask;  // null: a tick
    double period = 0.5, origin = 10.0;          // the beat at a tick
    std::vector<std::string> done;               // every action run so far
};

struct Case {
    const char* name;
    Quantize mode;
    std::vector<Step> steps;
};

void Cue(QuantizedActions& q, int n) { q.LoadSequenceNumber(n); }

// Catches an action run before its boundary or not on it, a bar taken for a
// beat, a tempo or beat 0 read when the action was asked rather than at the
// tick (a MIDI clock or Link that moves the beat meanwhile), an older cue that
// still runs after a newer one, and actions that should go straight through
// held back.
TEST(Quantize, ActionsLandOnTheNextBoundaryOfTheBeatAsItIsNow) {
    const auto play = [](QuantizedActions& q) { q.Play(true); };
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const Case cases[] = {
        {"OffRunsAtOnce", Quantize::Off, {{10.2, play, 0.5, 10, {"play 1"}}}},
        {"Beat",
         Quantize::Beat,
         {{10.2, play, 0.5, 10, {}},
          {10.4999, nullptr, 0.5, 10, {}},
          {10.5, nullptr, 0.5, 10, {"play 1"}}}},
        {"BarOfFourBeats",
         Quantize::Bar,
         {{10.2, play, 0.5, 10, {}},
          {10.5, nullptr, 0.5, 10, {}},
          {11.99, nullptr, 0.5, 10, {}},
          {12.0, nullptr, 0.5, 10, {"play 1"}}}},
        {"NoBeatToFollowRunsAtTheTick",
         Quantize::Beat,
         {{10.2, play, 0.5, 10, {}}, {10.21, nullptr, 0.0, 10, {"play 1"}}}},
        {"TheTempoAtTheTickCounts",
         Quantize::Beat,
         {{10.2, play, 0.5, 10, {}},
          {10.24, nullptr, 0.25, 10, {}},
          {10.25, nullptr, 0.25, 10, {"play 1"}}}},
        {"BeatZeroMovedPastTheAskIsABoundary",
         Quantize::Beat,
         {{10.2, play, 0.5, 10, {}}, {10.3, nullptr, 0.5, 10.3, {"play 1"}}}},
        {"NewestCueWinsOthersKeepTheirOrder",
         Quantize::Beat,
         {{10.1, [](QuantizedActions& q) { Cue(q, 1); }, 0.5, 10, {}},
          {10.2, [](QuantizedActions& q) { q.JumpToKeyframeNumber(4); }, 0.5, 10, {}},
          {10.3, [](QuantizedActions& q) { q.LoadSequence(L"verse"); }, 0.5, 10, {}},
          {10.6, nullptr, 0.5, 10, {"keyframe #4", "sequence verse"}}}},
        {"TempoAndTapsGoStraightThrough",
         Quantize::Bar,
         {{10.2, [](QuantizedActions& q) { q.Tap(10.2); }, 0.5, 10, {"tap 10.2"}},
          {10.3, [](QuantizedActions& q) { q.ScaleTempo(2.0, 10.3); }, 0.5, 10,
           {"tap 10.2", "double 10.3"}},
          {10.4, [](QuantizedActions& q) { q.SetLoop(true); }, 0.5, 10,
           {"tap 10.2", "double 10.3", "loop 1"}}}},
        {"TheClockFollowedAndTheModeGoStraightThrough",
         Quantize::Bar,
         {{10.2, [](QuantizedActions& q) { q.SetTempoSource(TempoSource::Link); }, 0.5, 10,
           {"source 1"}},
          {10.3, [](QuantizedActions& q) { q.SetQuantize(Quantize::Off); }, 0.5, 10,
           {"source 1", "quantize 0"}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        double now = 0.0;
        QuantizedActions quantized(recorder, [&] { return now; });
        quantized.SetMode(c.mode);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.t);
            now = s.t;
            if (s.ask)
                s.ask(quantized);
            else
                quantized.Tick(now, s.period, s.origin, 4);
            EXPECT_EQ(recorder.lines, s.done);
        }
    }
}

// Catches actions left waiting for good when quantizing is turned off.
TEST(Quantize, TurnedOffRunsWhatWaits) {
    Recorder recorder;
    QuantizedActions quantized(recorder, [] { return 10.1; });
    quantized.SetMode(Quantize::Bar);
    quantized.Play(false);
    quantized.JumpToKeyframe(L"drop");
    quantized.Tick(10.2, 0.5, 10.0, 8);
    EXPECT_EQ(quantized.Pending(), 2u);
    quantized.SetMode(Quantize::Off);
    quantized.Tick(10.3, 0.5, 10.0, 8);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"play 0", "keyframe drop"}));
    EXPECT_EQ(quantized.Pending(), 0u);
}

}  // namespace
