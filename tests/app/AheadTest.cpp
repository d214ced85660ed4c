// The window with its clip decoded ahead: the one-shot timer set for the
// moment the next frame is due, a video replaced while its frames are still
// being decoded, and a memory budget far too small. The clocks are moved by
// hand (FakeClocks); the only waits are for decoding, with a deadline.
#include <cmath>
#include <filesystem>
#include <string>

#include <wx/config.h>

#include "AppTestSupport.h"
#include "FrameAhead.h"
#include "PlaybackTestSupport.h"
#include "WaitUntil.h"
#include "clips.h"
#include "display/Canvas.h"
#include "kestrine.h"
#include "movira.h"

namespace fs = std::filesystem;

class AheadTest : public AppTest {
protected:
    // A window playing a small clip of `frames` frames at `rate` frames per
    // second, decoded whole; only Tick moves the clock.
    EditorWindow* PlayingClip(const std::string& name, int rate, int frames) {
        EditorWindow* w = MakeWindow();
        SetPlaying(w, true);
        OpenForTicking(
            w, testsupport::makeClip(
                   m_dir, name, {.width = 64, .height = 48, .frames = frames, .rateNum = rate}));
        return w;
    }
};

// Catches a wake time other than the moment the clock says the next frame
// is due (a 30 ms grid shows 25 fps at 30 and 60 ms in turn), and a wake
// that does not show the next frame, for the usual clip rates.
TEST_F(AheadTest, WakesWhenTheNextFrameIsDue) {
    EditorWindow* w = MakeWindow();
    SetPlaying(w, true);
    for (const int rate : {24, 25, 30, 50, 60}) {
        SCOPED_TRACE(::testing::Message() << rate << " frames per second");
        FakeClocks clocks;
        const fs::path clip =
            testsupport::makeClip(m_dir, "rate" + std::to_string(rate),
                                  {.width = 64, .height = 48, .frames = 2 * rate, .rateNum = rate});
        OpenForTicking(w, clip);
        double now = 3000.0037;  // the clip clock is absolute
        clocks.SetClipTime(now);
        Tick(w);
        int shown = FrameInVideo(w);
        EXPECT_EQ(shown, static_cast<int>(std::floor(now * rate)) % (2 * rate));
        for (int i = 0; i < rate; ++i) {
            ASSERT_TRUE(w->m_engine->NextWake().has_value());
            const double due = (std::floor(now * rate + 1e-9) + 1.0) / rate;
            EXPECT_GE(*w->m_engine->NextWake(), due - 1e-9);
            EXPECT_LE(*w->m_engine->NextWake(), due + 0.0005);
            now = *w->m_engine->NextWake();
            clocks.SetClipTime(now);
            Tick(w);
            EXPECT_EQ(FrameInVideo(w), (shown + 1) % (2 * rate));
            shown = FrameInVideo(w);
        }
    }
}

// Catches the pace timer's wait counted from the start of the tick that
// set it: a tick that spends 10 ms drawing then wakes 10 ms late, and at
// 60 fps every tick lands a frame late and skips one. The clip clock moves
// on while the frame is drawn.
TEST_F(AheadTest, PaceWaitIsCountedFromTheEndOfTheTick) {
    FakeClocks clocks;
    EditorWindow* w = PlayingClip("sixty", 60, 120);
    // Running, so that ticks set the pace timer; too slow to fire here.
    w->m_timer->Start(1000000);
    double now = 3000.0037;
    clocks.SetClipTime(now);
    Tick(w);
    for (const double drawing : {0.0, 0.004, 0.010, 0.015}) {
        SCOPED_TRACE(::testing::Message() << drawing * 1000 << " ms drawing");
        ASSERT_TRUE(w->m_engine->NextWake().has_value());
        now = *w->m_engine->NextWake();
        clocks.SetClipTime(now);
        w->m_canvas->SetImageListener([&](int, int, const unsigned char*, std::size_t) {
            clocks.SetClipTime(now + drawing);
        });
        Tick(w);
        w->m_canvas->SetImageListener(nullptr);
        ASSERT_TRUE(w->m_engine->NextWake().has_value());
        const double next = (std::floor(now * 60 + 1e-9) + 1.0) / 60;
        EXPECT_NEAR(*w->m_engine->NextWake(), next, 0.0005);
        ASSERT_TRUE(w->m_paceTimer && w->m_paceTimer->IsRunning());
        EXPECT_EQ(w->m_paceTimer->GetInterval(),
                  static_cast<int>(std::ceil((*w->m_engine->NextWake() - now - drawing) * 1000.0)));
    }
    w->m_paceTimer->Stop();
    w->m_timer->Stop();
}

// Catches the frames foreseen for the next ticks taken at the moments their
// timer is set for, on a curve fast enough (about two frames a
// millisecond) that a tick coming 3 ms late, or after 16 ms of drawing,
// shows another frame: the presenter would make ready frames no tick
// shows, and each tick expand its own. Once the window has measured how
// its ticks come, every tick shows the frame foreseen for it.
TEST_F(AheadTest, FramesForeseenAreTheOnesLateTicksShow) {
    FakeClocks clocks;
    EditorWindow* w = PlayingClip("fast", 60, 120);
    tbSequence* seq = tbGetCurrentSeqData(w->GetGlobalStore());
    ASSERT_NE(seq, nullptr);
    for (SequenceStep& step : seq->steps) {
        step.active = 1;
        step.startPos = 0.0;
        step.endPos = 1.0;
        step.interpIn = step.interpOut = TB_INTERP_LINEAR;
    }
    // Running, so that ticks set the pace timer; too slow to fire here.
    w->m_timer->Start(1000000);
    constexpr double kLate = 0.003;
    constexpr double kDrawing = 0.016;
    double now = 3000.0037;
    clocks.SetClipTime(now);
    w->m_canvas->SetImageListener(
        [&](int, int, const unsigned char*, std::size_t) { clocks.SetClipTime(now + kDrawing); });
    Tick(w);
    int missed = 0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(w->m_engine->NextChange().has_value());
        ASSERT_TRUE(w->m_paceTimer);
        const FramePacer::Change foreseen = *w->m_engine->NextChange();
        EXPECT_GE(foreseen.at, now + kDrawing - 1e-9) << "before the tick in hand has drawn";
        now = foreseen.at + kLate;
        clocks.SetClipTime(now);
        wxTimerEvent paced(*w->m_paceTimer);
        w->GetEventHandler()->ProcessEvent(paced);
        // The first ticks teach the window how late they come.
        if (i >= 60) missed += FrameInVideo(w) != static_cast<int>(foreseen.frame);
    }
    EXPECT_EQ(missed, 0) << "of 40 ticks showed another frame than the one foreseen";
    w->m_canvas->SetImageListener(nullptr);
    w->m_paceTimer->Stop();
    w->m_timer->Stop();
}

// Catches a redraw of the play cursor alone just before a frame change:
// in software GL it costs as much as the change, which then comes late.
// With the next change farther off than the cursor's redraw interval, the
// cursor is still redrawn over the held frame.
TEST_F(AheadTest, NoCursorRedrawJustBeforeAFrameChange) {
    FakeClocks clocks;
    EditorWindow* w = PlayingClip("twentyfive", 25, 50);
    const struct {
        double afterChange;  // clip seconds from the change to the next tick
        bool redraw;
    } cases[] = {{0.005, true}, {0.031, false}, {0.039, false}};
    double now = 3000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.afterChange * 1000 << " ms after a change");
        // A tick that changes the frame, then one on the held frame, 35 ms
        // later on the tick clock.
        now = (std::floor(now * 25 + 1e-9) + 1.0) / 25 + 1e-6;
        clocks.AdvanceMs(35);
        clocks.SetClipTime(now);
        Tick(w);
        ASSERT_TRUE(w->m_engine->NextChange().has_value());
        const std::size_t before = w->m_overlayRedraws;
        clocks.AdvanceMs(35);
        clocks.SetClipTime(now + c.afterChange);
        Tick(w);
        EXPECT_EQ(w->m_overlayRedraws - before, c.redraw ? 1u : 0u);
    }
}

// Catches a frame of the old video shown after another has been opened
// while the old one was still being decoded, and memory of the old video
// kept: the second clip's frames carry numbers from 500 and have another
// size, so an old frame cannot pass for a new one.
TEST_F(AheadTest, ReplacedMidDecodeShowsOnlyTheNewVideo) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    const fs::path first =
        testsupport::makeClip(m_dir, "first",
                              {.width = 320,
                               .height = 240,
                               .frames = 150,
                               .container = "mp4",
                               .codecArgs = "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 250"});
    testsupport::ClipSpec spec{.width = 80, .height = 64, .frames = 100};
    const fs::path second =
        testsupport::makeClipWith(m_dir, "second", spec, [&](std::vector<uint8_t>& picture, int n) {
            testsupport::drawFrame(picture, spec.width, spec.height, n + 500);
        });
    SetPlaying(w, true);
    // Opened while playing, a clip takes over at a frame change once it
    // has opened beside the playing one.
    double t = 1000.5;
    const auto playUntilShown = [&](unsigned width) {
        return testsupport::waitUntil([&] {
            clocks.SetClipTime(t += 0.037);
            Tick(w);
            return w->m_engine->Ahead() && w->m_engine->Ahead()->Width() == width;
        });
    };
    for (int round = 0; round < 3; ++round) {
        w->OpenVideo(first.wstring().c_str());
        w->m_timer->Stop();
        ASSERT_TRUE(playUntilShown(320));
        w->OpenVideo(second.wstring().c_str());
        w->m_timer->Stop();
        ASSERT_TRUE(playUntilShown(80));
        for (double t = 0.0; t < 4.0; t += 0.37) {
            clocks.SetClipTime(2000.0 + t);
            Tick(w);
            EXPECT_GE(FrameInVideo(w), 500) << "an old frame at clip time " << t;
        }
    }
    WaitUntilDecoded(w);
    FrameAhead::ReapRetired(true);
    EXPECT_EQ(FrameAhead::BytesAlive(), w->m_engine->Ahead()->BytesHeld())
        << "frames of the replaced videos are still held";
    DestroyWindow();
    EXPECT_EQ(FrameAhead::BytesAlive(), 0u) << "frames outlive the window";
}

// Catches a budget setting that is not read, or a budget too small for one
// group of pictures that stops playback: with room for two frames every
// frame due still comes, exact, a few ticks late at most.
TEST_F(AheadTest, TinyBudgetStillPlaysEveryFrame) {
    wxConfigBase* config = EditorApp::Get()->GetConfig();
    config->Write("FrameCacheMB", 0L);
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    const fs::path clip =
        testsupport::makeClip(m_dir, "tiny",
                              {.width = 64,
                               .height = 48,
                               .frames = 100,
                               .container = "mp4",
                               .codecArgs = "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 250"});
    w->OpenVideo(clip.wstring().c_str());
    w->m_timer->Stop();
    ASSERT_NE(w->m_engine->Ahead(), nullptr);
    EXPECT_EQ(w->m_engine->Ahead()->BudgetFrames(), 2u);
    SetPlaying(w, true);
    // Backwards through part of the clip: 25 fps, 100 frames, clip time
    // 1000 + k / 25 is frame k; asking frames from 60 down.
    for (int frame = 60; frame > 40; frame -= 3) {
        clocks.SetClipTime(1000.0 + (frame + 0.5) / 25.0);
        EXPECT_TRUE(PumpUntil([&] {
            Tick(w);
            return FrameInVideo(w) == frame;
        }))
            << "frame " << frame << " never shown";
        EXPECT_LE(w->m_engine->Ahead()->ReadyCount(), 2u);
    }
}

// Catches a budget read only when the clip opens: memory that runs short
// while the clip plays (other programs, or the process itself growing under
// a container's limit) is seen within a second or so of ticks, and the
// kept frames beyond the new budget are given back; once memory is back,
// the clip is decoded whole again. What memory there is comes from the
// test here (the real reading is tested in tests/logic).
TEST_F(AheadTest, MemoryRunningShortWhilePlayingGivesFramesBack) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    memorylimit::Memory memory{4 * GiB, 4 * GiB};
    FrameAhead::SetMemorySource([&] { return memory; });
    struct Restore {
        ~Restore() { FrameAhead::SetMemorySource(nullptr); }
    } restore;
    FakeClocks clocks;
    clocks.SetClipTime(1000.0);
    EditorWindow* w = PlayingClip("short", 25, 100);
    ASSERT_NE(w->m_engine->Ahead(), nullptr);
    ASSERT_EQ(w->m_engine->Ahead()->ReadyCount(), 100u);

    // Nothing left to spare beyond what the frames hold: the budget falls to
    // its floor of two frames.
    memory.availableBytes = 0;
    EXPECT_TRUE(PumpUntil([&] {
        Tick(w);
        return w->m_engine->Ahead()->ReadyCount() <= 2;
    }))
        << "still " << w->m_engine->Ahead()->ReadyCount() << " frames kept";
    EXPECT_EQ(w->m_engine->Ahead()->BudgetFrames(), 2u);

    memory.availableBytes = 4 * GiB;
    EXPECT_TRUE(PumpUntil([&] {
        Tick(w);
        return w->m_engine->Ahead()->ReadyCount() == 100u;
    }))
        << "only " << w->m_engine->Ahead()->ReadyCount() << " frames kept again";
}
