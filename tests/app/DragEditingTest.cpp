// Drag editing through the canvas's mouse handlers: synthesized mouse
// events against the steps of the global store's current sequence that they
// must change, with the options read from the window's controls. The full
// table of edits is checked on the logic alone; here a few cases show that
// the handlers convert the pointer, read every option and pass events on.
#include <cmath>
#include <functional>

#include <wx/checkbox.h>
#include <wx/choice.h>

#include "AppTestSupport.h"
#include "PlaybackTestSupport.h"
#include "clips.h"
#include "display/Canvas.h"
#include "kestrine.h"

namespace {

struct Buttons {
    bool left = false;
    bool middle = false;
    bool right = false;
    bool shift = false;
};

// Sends a mouse event to the canvas at pixel p; true when it was passed on.
bool SendMouse(Canvas* canvas, wxEventType type, wxPoint p, Buttons b) {
    wxMouseEvent event(type);
    event.SetEventObject(canvas);
    event.SetId(canvas->GetId());
    event.SetPosition(p);
    event.SetLeftDown(b.left);
    event.SetMiddleDown(b.middle);
    event.SetRightDown(b.right);
    event.SetShiftDown(b.shift);
    canvas->GetEventHandler()->ProcessEvent(event);
    return event.GetSkipped();
}

// The pointer arrives at from with no button held, then moves to `to` with
// the buttons held (a press alone edits nothing).
void Drag(Canvas* canvas, wxPoint from, wxPoint to, Buttons b) {
    EXPECT_TRUE(SendMouse(canvas, wxEVT_MOTION, from, {}));
    EXPECT_TRUE(SendMouse(canvas, wxEVT_MOTION, to, b));
}

// Pixel of diagram point (x, y) in a client area of size c.
wxPoint Pixel(double x, double y, wxSize c) {
    return wxPoint(static_cast<int>(std::lround(x * (c.x - 1))),
                   static_cast<int>(std::lround((1 - y) * (c.y - 1))));
}

// The drag's current point as the edit takes it: divided by w and h.
double CurrentY(wxPoint to, wxSize c) { return (c.y - to.y - 1) / static_cast<double>(c.y); }

// Where the drag's path crosses the vertical line at x: the previous point
// as the handlers keep it (divided by w - 1 and h - 1), the current one as
// the edit takes it.
double YAtLine(wxPoint from, wxPoint to, wxSize c, double x) {
    const double px = from.x / static_cast<double>(c.x - 1);
    const double py = (c.y - from.y - 1) / static_cast<double>(c.y - 1);
    const double cx = to.x / static_cast<double>(c.x);
    const double cy = CurrentY(to, c);
    return py + (x - px) / (cx - px) * (cy - py);
}

// An option control set as the user sets it: its own event follows, which
// is what carries the value to the drag editing.
void SetCheck(wxCheckBox* check, bool ticked) {
    check->SetValue(ticked);
    Click(check, wxEVT_CHECKBOX);
}

void SetChoice(wxChoice* choice, int selection) {
    choice->SetSelection(selection);
    Click(choice, wxEVT_CHOICE);
}

// The options as the window builds them, and a sequence with one segment
// from 0 to 1 at step 0; inactive steps on that straight curve.
void ResetOptionsAndSequence(EditorWindow* w, tbSequence& seq) {
    SetCheck(w->m_setYCheck, true);
    SetChoice(w->m_interpolationChoice, 2);  // "Linear"
    SetChoice(w->m_lengthChoice, 5);         // "32"
    SetCheck(w->m_setLengthCheck, true);
    SetCheck(w->m_loopCheck, false);
    SetCheck(w->m_randomCheck, false);
    for (int k = 0; k < 32; ++k) {
        SequenceStep& step = seq.steps[k];
        step.active = k == 0 ? 1 : 0;
        step.startPos = k == 0 ? 0.0 : step.start;
        step.endPos = k == 0 ? 1.0 : step.end;
        step.interpIn = step.interpOut = TB_INTERP_LINEAR;
        step.random = 0;
    }
}

class DragEditingTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        clip = HundredFrameClip(m_dir);
        w = MakeWindow();
        ResizeAndSettle(w, wxSize(900, 700));
        OpenForTicking(w, clip);  // Shift snaps to its 100 frames
        client = w->m_canvas->GetClientSize();
        seq = tbGetCurrentSeqData(w->GetGlobalStore());
        ASSERT_NE(seq, nullptr);
        ResetOptionsAndSequence(w, *seq);
    }

    std::filesystem::path clip;
    EditorWindow* w = nullptr;
    wxSize client;
    tbSequence* seq = nullptr;
};

// A level path in diagram units (x may leave 0..1) and the step line it crosses.
struct Path {
    double fromX, toX, y, lineX;
};

struct DragCase {
    const char* name;
    std::function<void(EditorWindow*, tbSequence&)> setUp;
    Path path;
    Buttons buttons;
    // Checks the steps; y is where the path crosses lineX.
    std::function<void(const tbSequence&, double y)> check;
};

}  // namespace

// Catches handlers that convert the pointer with the wrong formula, ignore
// an option control, a button or Shift, or edit the wrong steps.
TEST_F(DragEditingTest, DragsChangeTheStepsTheOptionsSay) {
    const DragCase cases[] = {
        {"SetLenLength4SwallowsUpToStep16",
         [](EditorWindow* win, tbSequence& s) {
             SetChoice(win->m_lengthChoice, 2);  // "4": starts every 8 steps
             s.steps[10].active = s.steps[12].active = 1;
             s.steps[10].endPos = 0.7;
             s.steps[12].endPos = 0.9;
         },
         {0.22, 0.28, 0.6, 0.25},
         {true},
         [](const tbSequence& s, double y) {
             EXPECT_EQ(s.steps[8].active, 1);
             EXPECT_NEAR(s.steps[8].startPos, y, 1e-5);
             EXPECT_EQ(s.steps[8].endPos, 0.9) << "the last swallowed segment's end";
             EXPECT_EQ(s.steps[8].interpIn, TB_INTERP_LINEAR);
             for (int k = 9; k < 16; ++k) EXPECT_EQ(s.steps[k].active, 0) << k;
             EXPECT_EQ(s.steps[0].startPos, 0.0);
         }},
        {"SetLenOffIgnoresInactiveSteps",
         [](EditorWindow* win, tbSequence&) { SetCheck(win->m_setLengthCheck, false); },
         {0.22, 0.28, 0.6, 0.25},
         {true},
         [](const tbSequence& s, double) {
             EXPECT_EQ(s.steps[8].active, 0);
             EXPECT_DOUBLE_EQ(s.steps[8].startPos, 0.25) << "inactive steps follow the curve";
         }},
        {"SetLenOffEditsAnActiveStepAlone",
         [](EditorWindow* win, tbSequence& s) {
             SetCheck(win->m_setLengthCheck, false);
             s.steps[8].active = s.steps[9].active = 1;
         },
         {0.22, 0.28, 0.3, 0.25},
         {true},
         [](const tbSequence& s, double y) {
             EXPECT_NEAR(s.steps[8].startPos, y, 1e-5);
             EXPECT_EQ(s.steps[9].active, 1);
         }},
        {"MiddleDragMakesAFlatSegment",
         [](EditorWindow* win, tbSequence&) { SetChoice(win->m_lengthChoice, 0); },
         {-0.01, 0.01, 0.7, 0.0},
         {false, true},
         [](const tbSequence& s, double y) {
             EXPECT_NEAR(s.steps[0].startPos, y, 1e-5);
             EXPECT_EQ(s.steps[0].endPos, s.steps[0].startPos);
             EXPECT_EQ(s.steps[0].interpOut, TB_INTERP_LINEAR);
             for (int k = 1; k < 32; ++k) EXPECT_EQ(s.steps[k].active, 0) << k;
         }},
        {"RightDragAcrossTheEndSetsTheSegmentsEnd",
         [](EditorWindow* win, tbSequence&) { SetChoice(win->m_interpolationChoice, 4); },
         {0.99, 1.01, 0.4, 1.0},
         {false, false, true},
         [](const tbSequence& s, double y) {
             EXPECT_NEAR(s.steps[0].endPos, y, 1e-5);
             EXPECT_EQ(s.steps[0].interpOut, TB_INTERP_CUBIC);
             EXPECT_EQ(s.steps[0].interpIn, TB_INTERP_LINEAR);
             EXPECT_EQ(s.steps[0].startPos, 0.0);
         }},
        {"ShiftSnapsDownToAWholeFrame",
         [](EditorWindow* win, tbSequence&) { SetCheck(win->m_setLengthCheck, false); },
         {-0.01, 0.01, 0.4567, 0.0},
         {true, false, false, true},
         [](const tbSequence& s, double y) {
             const double snapped = y - std::fmod(y, 0.01);
             EXPECT_NEAR(s.steps[0].startPos, snapped, 1e-9);
             EXPECT_NEAR(s.steps[0].startPos * 100, std::round(s.steps[0].startPos * 100), 1e-6);
         }},
        {"NoChangeKeepsTheInterpolation",
         [](EditorWindow* win, tbSequence& s) {
             SetCheck(win->m_setLengthCheck, false);
             SetChoice(win->m_interpolationChoice, 0);
             s.steps[0].interpIn = TB_INTERP_HERMITE;
         },
         {-0.01, 0.01, 0.3, 0.0},
         {true},
         [](const tbSequence& s, double y) {
             EXPECT_NEAR(s.steps[0].startPos, y, 1e-5);
             EXPECT_EQ(s.steps[0].interpIn, TB_INTERP_HERMITE);
         }},
        {"LoopJoinsTheLastSegmentToTheFirst",
         [](EditorWindow* win, tbSequence& s) {
             SetCheck(win->m_setLengthCheck, false);
             SetCheck(win->m_loopCheck, true);
             s.steps[16].active = 1;
             s.steps[16].endPos = 0.2;
         },
         {-0.01, 0.01, 0.8, 0.0},
         {true},
         [](const tbSequence& s, double y) {
             EXPECT_NEAR(s.steps[0].startPos, y, 1e-5);
             EXPECT_EQ(s.steps[16].endPos, s.steps[0].startPos);
         }},
        {"HiddenRandomIsWritten",
         [](EditorWindow* win, tbSequence&) { SetCheck(win->m_randomCheck, true); },
         {-0.01, 0.01, 0.5, 0.0},
         {true},
         [](const tbSequence& s, double) { EXPECT_EQ(s.steps[0].random, 1); }},
        {"SetYOffMovesNothing",
         [](EditorWindow* win, tbSequence& s) {
             SetCheck(win->m_setYCheck, false);
             SetChoice(win->m_lengthChoice, 2);
             s.steps[12].active = 1;
         },
         {0.22, 0.28, 0.6, 0.25},
         {true},
         [](const tbSequence& s, double) {
             EXPECT_EQ(s.steps[8].active, 1);
             EXPECT_EQ(s.steps[8].startPos, 0.25);
             EXPECT_EQ(s.steps[12].active, 1) << "no swallowing without Set Y";
         }},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetOptionsAndSequence(w, *seq);
        c.setUp(w, *seq);
        const wxPoint from = Pixel(c.path.fromX, c.path.y, client);
        const wxPoint to = Pixel(c.path.toX, c.path.y, client);
        Drag(w->m_canvas, from, to, c.buttons);
        c.check(*seq, YAtLine(from, to, client, c.path.lineX));
    }
}

// Catches an enter handler that edits along a path from the last position
// seen before leaving (it must edit at the entry point alone), and a press
// that edits.
TEST_F(DragEditingTest, EnteringWithAButtonHeldEditsAtTheEntryPoint) {
    SetChoice(w->m_lengthChoice, 2);  // starts every 8 steps
    EXPECT_TRUE(SendMouse(w->m_canvas, wxEVT_MOTION, Pixel(0.01, 0.9, client), {}));
    const wxPoint entry = Pixel(0.245, 0.35, client);
    EXPECT_TRUE(SendMouse(w->m_canvas, wxEVT_LEFT_DOWN, entry, {true}));
    EXPECT_EQ(seq->steps[8].active, 0) << "a press alone edits nothing";
    EXPECT_TRUE(SendMouse(w->m_canvas, wxEVT_ENTER_WINDOW, entry, {true}));
    EXPECT_EQ(seq->steps[8].active, 1);
    EXPECT_NEAR(seq->steps[8].startPos, CurrentY(entry, client), 1e-9);
    EXPECT_EQ(seq->steps[0].startPos, 0.0) << "the path from before leaving was used";
}

// Catches a canvas squeezed to one pixel that turns any pointer position
// into a path across every step, and a drag that does not repaint.
TEST_F(DragEditingTest, TinyCanvasEditsNothingAndDragsRepaint) {
    int paints = 0;
    w->m_canvas->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    PumpABit();
    paints = 0;
    Drag(w->m_canvas, Pixel(0.4, 0.5, client), Pixel(0.6, 0.5, client), {true});
    EXPECT_TRUE(PumpUntil([&] { return paints > 0; }));

    const tbSequence before = *seq;
    w->m_canvas->SetSize(1, 1);
    ASSERT_EQ(w->m_canvas->GetClientSize(), wxSize(1, 1));
    for (Buttons b : {Buttons{true}, Buttons{false, true}, Buttons{false, false, true}}) {
        Drag(w->m_canvas, wxPoint(0, 0), wxPoint(700, -300), b);
        EXPECT_TRUE(SendMouse(w->m_canvas, wxEVT_ENTER_WINDOW, wxPoint(350, 20), b));
    }
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(seq->steps[k].active, before.steps[k].active) << k;
        EXPECT_EQ(seq->steps[k].startPos, before.steps[k].startPos) << k;
        EXPECT_EQ(seq->steps[k].endPos, before.steps[k].endPos) << k;
    }
}
