// What the canvas shows on screen after the sequence tree changes what the
// overlay draws while stopped, and after the play cursor moves over a held
// frame (no frame change repaints it in either case). The screen is
// read back from the X server, never by drawing the canvas again: a redraw
// by the test would hide a canvas that is left stale. Runs on a private X
// server, so no other window can cover the canvas.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/tglbtn.h>
#include <wx/dataview.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "EditorWindow.h"
#include "FrameClock.h"
#include "PlaybackTestSupport.h"
#include "ScreenShot.h"
#include "clips.h"
#include "display/Canvas.h"
#include "kestrine.hpp"
#include "sequence/SequencePanel.h"

namespace fs = std::filesystem;

namespace {

// The play cursor's white (or nearly: the bar fades in towards its end);
// the test clip's white areas never fill a whole column of the canvas.
bool White(const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; }

// The curve's colour (0, 1, 0): nothing in the test clip is this green.
bool Curve(const Rgb& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
// The keyframe lines' grey (0.5, 0.5, 0.5); the clip's colours keep green at
// 40 or all channels at 255.
bool KeyframeGrey(const Rgb& p) {
    return std::abs(p.r - 128) < 6 && std::abs(p.g - 128) < 6 && std::abs(p.b - 128) < 6;
}

void Activate(SequencePanel* panel, const wxDataViewItem& item) {
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, panel->m_tree, item);
    panel->m_tree->GetEventHandler()->ProcessEvent(event);
}

// Runs the one command of item's context menu.
void RunMenu(SequencePanel* panel, const wxDataViewItem& item) {
    std::unique_ptr<wxMenu> menu = panel->BuildItemMenu(item);
    ASSERT_NE(menu, nullptr);
    wxCommandEvent command(wxEVT_MENU, menu->FindItemByPosition(0)->GetId());
    command.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(command);
}

class OverlayRepaintTest : public AppTest {
protected:
    // A window at a useful size with clip open, stopped on frame `frame`,
    // once the screen shows that frame's overlay (the straight default
    // curve through the middle).
    EditorWindow* OpenStoppedOn(const fs::path& clip, int frame) {
        EditorWindow* w = MakeWindow();
        ResizeAndSettle(w, wxSize(900, 700));
        w->OpenVideo(clip.wstring().c_str());
        w->Model().SetFrame(frame);
        EXPECT_TRUE(PumpUntil([&] {
            return w->m_engine->LastFrame() == static_cast<uint32_t>(frame) &&
                   ScreenShot(w->m_canvas).AnyAt(0.5, 0.5, Curve);
        })) << "the canvas never showed the clip with its curve";
        PumpABit();
        return w;
    }
};

}  // namespace

// Catches a sequence loaded from the tree while stopped that leaves the old
// curve on screen until something else repaints the canvas.
TEST_F(OverlayRepaintTest, LoadingASequenceFromTheTreeRepaintsTheCanvas) {
    {
        // GLOBAL.xml with a flat sequence "high" at 0.8; the current sequence
        // stays the straight default.
        const kestrine::Store owner = kestrine::Store::open(L"GLOBAL.xml", 0, 0);
        void* const store = owner.get();
        ASSERT_NE(store, nullptr);
        tbSequence* seq = tbGetCurrentSeqData(store);
        const tbSequence straight = *seq;
        seq->steps[0].startPos = seq->steps[0].endPos = 0.8;
        ASSERT_TRUE(tbSaveSequence(store, L"high"));
        *seq = straight;
        ASSERT_TRUE(tbSave(store));
    }
    EditorWindow* w = OpenStoppedOn(testsupport::makeClip(m_dir, "clip", {160, 120, 10}), 0);
    ASSERT_FALSE(ScreenShot(w->m_canvas).AnyAt(0.5, 0.8, Curve));

    SequencePanel* panel = w->m_sequencePanel;
    const wxDataViewItem high = ChildNamed(panel->m_tree, panel->m_globalSequences, "high");
    ASSERT_TRUE(high.IsOk());
    Activate(panel, high);
    EXPECT_TRUE(PumpUntil([&] { return ScreenShot(w->m_canvas).AnyAt(0.5, 0.8, Curve); }, 10))
        << "the loaded curve never came on screen";
    EXPECT_FALSE(ScreenShot(w->m_canvas).AnyAt(0.5, 0.5, Curve)) << "the old curve is still there";
}

// Catches a keyframe added from the tree while stopped whose line does not
// appear until something else repaints the canvas.
TEST_F(OverlayRepaintTest, AddingAKeyframeFromTheTreeRepaintsTheCanvas) {
    // Frame 10 of 40: the keyframe lies at clip position 0.25.
    EditorWindow* w = OpenStoppedOn(testsupport::makeClip(m_dir, "clip", {160, 120, 40}), 10);
    const int before = ScreenShot(w->m_canvas).CountNear(0.25, KeyframeGrey);

    {
        // The name dialog offers the frame's number; taken as it is.
        DialogAnswer accept([](wxDialog*) { return int(wxID_OK); });
        RunMenu(w->m_sequencePanel, w->m_sequencePanel->m_mediaKeyframes);
    }
    ASSERT_TRUE(
        ChildNamed(w->m_sequencePanel->m_tree, w->m_sequencePanel->m_mediaKeyframes, "10").IsOk());
    // The dashed line covers half of the row; the grid's dotted lines cross
    // it in a handful of pixels only.
    EXPECT_TRUE(PumpUntil(
        [&] { return ScreenShot(w->m_canvas).CountNear(0.25, KeyframeGrey) >= before + 40; }, 10))
        << "no keyframe line on screen (grey pixels in its row before: " << before << ", now "
        << ScreenShot(w->m_canvas).CountNear(0.25, KeyframeGrey) << ")";
}

// Catches a play cursor left standing on screen while the frame holds (a
// clip of one frame, playing): only a frame change would otherwise repaint
// the canvas. The cursor is a white bar ending at the play position. Play
// is started with a real click on ">" (xdotool), as a performer starts it.
TEST_F(OverlayRepaintTest, PlayCursorMovesOnScreenOverAHeldFrame) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    OpenForTicking(w, testsupport::makeClip(m_dir, "held", {160, 120, 1}));
    w->Raise();
    PumpABit();
    const wxRect play = w->m_playToggle->GetScreenRect();
    testsupport::Child click({XDOTOOL, "mousemove", std::to_string(play.x + play.width / 2),
                              std::to_string(play.y + play.height / 2), "click", "1"});
    ASSERT_TRUE(click.started());
    ASSERT_TRUE(PumpUntil([&] { return click.hasEnded(); }, 30)) << "xdotool did not end";
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }, 10))
        << "the click did not reach \">\" at " << play.x << "," << play.y;
    // Only the ticks below move the clock.
    w->m_timer->Stop();
    // A white column just left of the bar's end, where it is opaque.
    const auto cursorShown = [&](double position) {
        const ScreenShot shot(w->m_canvas);
        for (double u = position - 0.004; u <= position; u += 0.0005)
            if (shot.ColumnShare(u, White) > 0.9) return true;
        return false;
    };
    // Clear of the canvas's edges. Free running, the clip's one frame lasts
    // 40 ms and the cursor crosses the canvas in that time; the tick clock
    // moves 40 ms per tick so that every tick may redraw.
    double clip = 1000.0;
    const auto tickAt = [&](double t) {
        clocks.AdvanceMs(40);
        clocks.SetClipTime(t);
        Tick(w);
        return w->Model().Clock().position;
    };
    for (int i = 0; i < 200 && !(tickAt(clip) > 0.1 && w->Model().Clock().position < 0.5); ++i)
        clip += 0.005;
    const double first = w->Model().Clock().position;
    ASSERT_TRUE(PumpUntil([&] { return cursorShown(first); }, 10))
        << "the play cursor never came on screen at " << first;
    // Far enough along for the two bars to stand apart.
    double now = first;
    for (int i = 0; i < 200 && std::abs(now - first) < 0.3; ++i) {
        clip += 0.005;
        now = tickAt(clip);
    }
    ASSERT_GE(std::abs(now - first), 0.3) << "the play cursor did not move";
    EXPECT_TRUE(PumpUntil([&] { return cursorShown(now) && !cursorShown(first); }, 10))
        << "the play cursor stayed at " << first << " instead of moving to " << now;
}
