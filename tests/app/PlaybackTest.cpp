// The frame clock through the real window on generated clips: which frame a
// tick shows in the stopped, free-running and beat modes, the tapped tempo,
// "Clear Beat", and the frames-per-second line in the status bar. Time is
// moved by hand (FakeClocks), never waited for.
#include <cmath>
#include <filesystem>

#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "AppTestSupport.h"
#include "FrameClock.h"
#include "PlaybackTestSupport.h"
#include "clips.h"
#include "kestrine.h"

namespace fs = std::filesystem;

namespace {

// Makes the current sequence of store one segment from startPos to endPos.
void OneSegment(void* store, double startPos, double endPos) {
    tbSequence* seq = tbGetCurrentSeqData(store);
    ASSERT_NE(seq, nullptr);
    for (SequenceStep& step : seq->steps) step.active = 0;
    seq->steps[0].active = 1;
    seq->steps[0].startPos = startPos;
    seq->steps[0].endPos = endPos;
    seq->steps[0].interpIn = seq->steps[0].interpOut = TB_INTERP_LINEAR;
}

struct ClockStep {
    double clipTime;
    int frame;
    double position;
};

void ExpectSteps(EditorWindow* w, FakeClocks& clocks, const ClockStep* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ClockStep& s = steps[i];
        SCOPED_TRACE(::testing::Message() << "clip time " << s.clipTime);
        clocks.SetClipTime(s.clipTime);
        Tick(w);
        EXPECT_EQ(FrameInVideo(w), s.frame);
        EXPECT_NEAR(w->Model().Clock().position, s.position, 1e-9);
    }
}

}  // namespace

using PlaybackTest = AppTest;

// Catches a free-running phase not taken over the clip's duration from the
// absolute clip clock, a frame not floor(phase x 100), or a loop that does
// not start over at frame 0 every 4 s. The global store is new, so its
// current sequence maps phase straight to position.
TEST_F(PlaybackTest, FreeRunningShowsFloorOfPhaseTimesFrameCount) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, HundredFrameClip(m_dir));
    SetPlaying(w, true);
    const ClockStep steps[] = {
        {4000.02, 0, 0.005},  {4001.02, 25, 0.255},  {4003.99, 99, 0.9975},
        {4004.02, 0, 0.005},  // the next loop: clip time 4004 is phase 0 again
        {4005.5, 37, 0.375},  {4005.51, 37, 0.3775},  // same frame, position moves on
        {4399.74, 93, 0.935},                         // 99 loops later
    };
    ExpectSteps(w, clocks, steps, std::size(steps));
    EXPECT_NE(w->Model().GlobalStoreIfOpen(), nullptr);
}

// Catches a position of exactly 1.0 read as a frame past the end of the
// clip instead of frame 0 (truncation, then modulo the frame count).
TEST_F(PlaybackTest, PositionOfExactlyOneShowsFrameZero) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, HundredFrameClip(m_dir));
    w->Model().SetFrame(50);
    Tick(w);
    ASSERT_EQ(FrameInVideo(w), 50);

    OneSegment(w->GetGlobalStore(), 1.0, 1.0);
    ASSERT_EQ(tbGetCurrentPos(w->Model().GlobalStoreIfOpen(), 0.3), 1.0);
    SetPlaying(w, true);
    clocks.SetClipTime(4001.2);
    Tick(w);
    EXPECT_EQ(FrameInVideo(w), 0);
    EXPECT_NEAR(w->Model().Clock().position, 0.3, 1e-9);
}

// Catches taps that set a tempo too early or from the wrong intervals, a
// wrong tempo text, a beat phase not spread over "Beat Count:" from the
// run's first tap, a new run that drops the tempo or keeps the old beat 0,
// and "Clear Beat" that does not return to free-running or forgets when the
// last tap was.
TEST_F(PlaybackTest, TappedTempoDrivesThePhaseOverTheBeatCount) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, HundredFrameClip(m_dir));
    SetPlaying(w, true);

    const double origin = 5000.0;
    for (int tap = 0; tap < 4; ++tap) {
        clocks.SetClipTime(origin + 0.5 * tap);
        EXPECT_TRUE(TapBeat(w)) << "the press must reach the button";
    }
    EXPECT_EQ(w->Model().Clock().beatPeriod, 0.0) << "three intervals set no tempo";
    EXPECT_EQ(w->Model().TempoText(), "0.0");
    clocks.SetClipTime(origin + 2.0);
    TapBeat(w);
    EXPECT_DOUBLE_EQ(w->Model().Clock().beatPeriod, 0.5);
    EXPECT_EQ(w->Model().TempoText(), "120.00");
    EXPECT_EQ(w->Model().Clock().beatOrigin, origin);

    // Beat count 8 at 0.5 s: the phase climbs over 4 s and starts again at
    // every eighth beat from the first tap.
    ASSERT_EQ(w->Model().BeatCount(), 8);
    const ClockStep beats[] = {
        {origin + 0.5 * 3.1, 38, 3.1 / 8},
        {origin + 0.5 * 8.1, 1, 0.1 / 8},
        {origin + 0.5 * 17.3, 16, 1.3 / 8},
        {origin + 0.5 * 7.9, 98, 7.9 / 8},
    };
    ExpectSteps(w, clocks, beats, std::size(beats));
    w->Model().SetBeatCount(4);
    const ClockStep fourBeats[] = {{origin + 0.5 * 3.1, 77, 3.1 / 4}};
    ExpectSteps(w, clocks, fourBeats, 1);
    w->Model().SetBeatCount(8);

    // More than 2 s after the last tap: beat 0 moves, the tempo stays.
    const double newOrigin = origin + 4.5;
    clocks.SetClipTime(newOrigin);
    TapBeat(w);
    EXPECT_EQ(w->Model().Clock().beatOrigin, newOrigin);
    EXPECT_DOUBLE_EQ(w->Model().Clock().beatPeriod, 0.5);
    EXPECT_EQ(w->Model().TempoText(), "120.00");
    const ClockStep newRun[] = {{newOrigin + 0.5 * 1.1, 13, 1.1 / 8}};
    ExpectSteps(w, clocks, newRun, 1);

    Click(wxWindow::FindWindowById(10024, w), wxEVT_BUTTON);  // "Clear Beat"
    EXPECT_EQ(w->Model().TempoText(), "0.0");
    EXPECT_EQ(w->Model().Clock().beatPeriod, 0.0);
    const ClockStep freeRunning[] = {{5006.02, 50, 0.505}};
    ExpectSteps(w, clocks, freeRunning, 1);

    // A tap within 2 s continues the run's timing with a fresh count.
    clocks.SetClipTime(newOrigin + 0.5);
    TapBeat(w);
    EXPECT_EQ(w->Model().Clock().tapCount, 1.0);
    EXPECT_DOUBLE_EQ(w->Model().Clock().tapIntervalSum, 0.5);
    EXPECT_EQ(w->Model().Clock().beatOrigin, newOrigin);
    EXPECT_EQ(w->Model().Clock().beatPeriod, 0.0);
}

// Catches a stopped clock that does not show the slider's frame (in the
// video and on screen), a playing clock that moves the slider or changes
// the picture without a global store, a store that is not tried again, and
// a stop that does not return to the slider's frame.
TEST_F(PlaybackTest, StoppedFollowsTheSliderAndPlayingLeavesItAlone) {
    BlockGlobalStore();
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    OpenForTicking(
        w, testsupport::makeClip(m_dir, "twelve", {.frames = 12}));  // 0.48 s at 25 per second
    for (int frame : {7, 3}) {
        w->Model().SetFrame(frame);
        Tick(w);
        EXPECT_EQ(FrameInVideo(w), frame);
        EXPECT_EQ(FrameOnCanvas(w), frame);
        EXPECT_DOUBLE_EQ(w->Model().Clock().position, frame / 11.0);
    }

    SetPlaying(w, true);
    EXPECT_FALSE(w->m_positionSlider->IsEnabled());
    clocks.SetClipTime(480.3);  // phase 0.625: frame 7
    Tick(w);
    EXPECT_EQ(FrameInVideo(w), 3) << "no global store: the picture holds";
    EXPECT_DOUBLE_EQ(w->Model().Clock().position, 3 / 11.0);

    fs::remove("GLOBAL.xml");
    Tick(w);
    EXPECT_NE(w->Model().GlobalStoreIfOpen(), nullptr);
    EXPECT_EQ(FrameInVideo(w), 7);
    EXPECT_NEAR(w->Model().Clock().position, 0.625, 1e-9);
    EXPECT_EQ(w->Model().Frame(), 3);

    SetPlaying(w, false);
    Tick(w);
    EXPECT_EQ(FrameInVideo(w), 3);
}

// Catches a one-frame video whose stopped position is 0 / 0 (the canvas
// draws its play cursor there), or that shows a frame past its end when the
// slider is moved to 1 (GTK gives its slider the range 0..1).
TEST_F(PlaybackTest, OneFrameVideoStandsAtPositionZero) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, testsupport::makeClip(m_dir, "still", {.frames = 1}));
    // A position range beyond the video's one frame (as GTK's slider has
    // no empty range) still shows frame 0 at position 0.
    w->Model().SetFrameRange(0, 1);
    for (int slider : {0, 1}) {
        w->Model().SetFrame(slider);
        w->Model().MoveCursor(0.5);
        Tick(w);
        EXPECT_EQ(w->Model().Clock().position, 0.0) << "slider at " << slider;
        EXPECT_EQ(w->m_engine->LastFrame(), 0u) << "slider at " << slider;
        EXPECT_EQ(FrameInVideo(w), 0);
    }
    SetPlaying(w, true);
    clocks.SetClipTime(1000.01);
    Tick(w);
    EXPECT_EQ(FrameInVideo(w), 0);
    EXPECT_TRUE(std::isfinite(w->Model().Clock().position));
}

// Catches ticks that redraw the whole canvas for a play cursor that has
// hardly moved (the pace timer's retries every few milliseconds, the 30 ms
// timer between frame changes), or a cursor that stops following the
// curve: while the frame holds, the overlay is redrawn at most once per
// 30 ms of the tick clock, and at every tick that comes slower than that.
TEST_F(PlaybackTest, HeldFrameRedrawsTheCursorAtMostEvery30Ms) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    // One frame: the frame never changes, the play cursor always moves.
    OpenForTicking(w, testsupport::makeClip(m_dir, "held", {.frames = 1}));
    SetPlaying(w, true);
    const struct {
        uint32_t stepMs;
        int ticks;
        std::size_t fewest, most;
    } cases[] = {
        {5, 60, 9, 11},    // 300 ms: one redraw per 30 ms
        {35, 10, 10, 10},  // slower than 30 ms: every tick
    };
    double clip = 1000.0;
    for (const auto& c : cases) {
        const std::size_t before = w->m_overlayRedraws;
        for (int i = 0; i < c.ticks; ++i) {
            clocks.AdvanceMs(c.stepMs);
            clip += c.stepMs / 1000.0;
            clocks.SetClipTime(clip);
            Tick(w);
        }
        const std::size_t redraws = w->m_overlayRedraws - before;
        EXPECT_GE(redraws, c.fewest) << "ticks every " << c.stepMs << " ms";
        EXPECT_LE(redraws, c.most) << "ticks every " << c.stepMs << " ms";
    }
}

// Catches a frames-per-second line that does not reach the first field of
// the status bar, comes more or less often than once per second, or counts
// ticks instead of frame changes.
TEST_F(PlaybackTest, FpsLineCountsFrameChangesOncePerSecond) {
    StatusBarLog log;
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, testsupport::makeClip(m_dir, "twelve", {.frames = 12}));
    wxStatusBar* bar = w->GetStatusBar();
    StartCountingSecond(w, clocks);

    // Six frame changes and four ticks on an unchanged frame.
    for (int i = 1; i <= 10; ++i) {
        clocks.AdvanceMs(90);
        if (i <= 6) w->Model().SetFrame(i);
        Tick(w);
        EXPECT_EQ(bar->GetStatusText(0), "") << "tick " << i;
    }
    clocks.AdvanceMs(99);  // 999 ms into the second
    Tick(w);
    EXPECT_EQ(bar->GetStatusText(0), "");
    clocks.AdvanceMs(1);
    Tick(w);
    EXPECT_EQ(bar->GetStatusText(0), "FPS: 6");
    EXPECT_EQ(bar->GetStatusText(1), "");

    // A second without a frame change counts 0.
    bar->SetStatusText("", 0);
    clocks.AdvanceMs(1000);
    Tick(w);
    EXPECT_EQ(bar->GetStatusText(0), "FPS: 0");
}

// Catches a tick run again inside a tick. A modal box opened during a tick
// (an assert, the fatal OpenGL error) runs the event loop, where the timer
// keeps firing: here a tick arrives while the tick reads the clip clock.
TEST_F(PlaybackTest, TickInsideATickDoesNothing) {
    StatusBarLog log;
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, HundredFrameClip(m_dir));
    StartCountingSecond(w, clocks);
    SetPlaying(w, true);

    clocks.SetClipTime(4001.02);  // frame 25
    clocks.OnNextClipRead([&] {
        clocks.SetClipTime(4002.02);  // a nested tick would show frame 50
        Tick(w);
        clocks.SetClipTime(4001.02);
    });
    Tick(w);
    EXPECT_EQ(FrameInVideo(w), 25);
    clocks.AdvanceMs(1000);
    Tick(w);
    EXPECT_EQ(w->GetStatusBar()->GetStatusText(0), "FPS: 1");
}
