// The bottom pane as a performer uses it, with real X input (xdotool) under
// a window manager (run_with_wm.sh): a tempo typed into the tempo field,
// Help > Keys and Mouse opened from the keyboard, and the range of "{" and
// "}" as the X server shows it.

#include <cmath>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "AppTestSupport.h"
#include "ScreenShot.h"
#include "display/Canvas.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

class ControlHelpTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }

    EditorWindow* Window() {
        EditorWindow* w = MakeWindow();
        w->Raise();
        PumpUntil([&] { return w->IsActive(); }, 10);
        PumpABit();
        return w;
    }

    // A real click in the middle of a control.
    static void Click(wxWindow* control) {
        const wxRect r = control->GetScreenRect();
        ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(r.x + r.width / 2),
                              std::to_string(r.y + r.height / 2), "click", "1"}),
                  0);
        PumpABit();
    }

    static void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv{XDOTOOL, "key", "--delay", "30"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunPumping(argv), 0);
        PumpABit();
    }

    // Clicks into the tempo field, replaces what it shows with text and
    // presses Enter.
    static void TypeTempo(EditorWindow* w, const std::string& text) {
        Click(w->m_bpmText);
        ASSERT_TRUE(PumpUntil([&] { return w->m_bpmText->HasFocus(); }, 10));
        Keys({"ctrl+a", "BackSpace"});
        ASSERT_EQ(RunPumping({XDOTOOL, "type", "--delay", "30", text}), 0);
        PumpABit();
        Keys({"Return"});
    }
};

}  // namespace

// Catches a tempo field that cannot be typed into or ignores Enter, a typed
// tempo that does not reach the model as the command "bpm" would set it, a
// refused one that changes the tempo or says nothing, and the stage keys
// firing while the field takes typing (B taps, Space plays).
TEST_F(ControlHelpTest, TypedTempoIsSetOnEnterAndABadOneKeepsTheOld) {
    EditorWindow* w = Window();
    TypeTempo(w, "128");
    EXPECT_NEAR(w->Model().Clock().beatPeriod, 60.0 / 128.0, 1e-9);
    EXPECT_EQ(w->m_bpmText->GetValue(), "128.00");
    EXPECT_EQ(w->GetStatusBar()->GetStatusText(0), "");
    // Enter gives the keys back to the performance.
    EXPECT_FALSE(w->m_bpmText->HasFocus());
    // A tap moves the last tap's time.
    const double lastTap = w->Model().Clock().lastTapTime;

    for (const char* bad : {"abc", "5", "2000", "b 1", ""}) {
        SCOPED_TRACE(bad);
        TypeTempo(w, bad);
        EXPECT_NEAR(w->Model().Clock().beatPeriod, 60.0 / 128.0, 1e-9);
        EXPECT_EQ(w->m_bpmText->GetValue(), "128.00");
        const wxString line = w->GetStatusBar()->GetStatusText(0);
        EXPECT_TRUE(line.Contains("Tempo not changed") && line.Contains("20..999")) << line;
        EXPECT_EQ(w->Model().Clock().lastTapTime, lastTap) << "B tapped while typing";
        EXPECT_FALSE(w->Model().IsPlaying()) << "Space played while typing";
        EXPECT_TRUE(w->m_bpmText->HasFocus()) << "a refused tempo leaves the field";
    }
    // Esc gives the keys back: B taps again.
    Keys({"Escape"});
    EXPECT_FALSE(w->m_bpmText->HasFocus());
    Keys({"b"});
    EXPECT_TRUE(PumpUntil([&] { return w->Model().Clock().lastTapTime != lastTap; }, 10));
}

// Catches a Help menu without "Keys and Mouse", and a text that leaves out
// a key of the key bindings, a mouse button on the canvas or an option.
TEST_F(ControlHelpTest, KeysAndMouseOpensFromTheHelpMenu) {
    EditorWindow* w = Window();
    w->m_canvas->SetFocus();
    Keys({"alt+h"});
    Keys({"k"});
    ASSERT_TRUE(PumpUntil([&] { return w->KeysAndMouseDialog() != nullptr; }, 10))
        << "Help > Keys and Mouse did not open";
    wxTextCtrl* text = nullptr;
    for (wxWindow* child : w->KeysAndMouseDialog()->GetChildren())
        if (auto* t = dynamic_cast<wxTextCtrl*>(child)) text = t;
    ASSERT_NE(text, nullptr);
    const wxString help = text->GetValue();
    for (const char* part : {"Space", "F11", "Esc", "  B ", "  O ", "Left button", "Middle button",
                             "Right button", "Shift", "Set Y:", "Set Len:", "Loop:", "Length:",
                             "Interpolation:", "Stream:", "{:", "}:"})
        EXPECT_TRUE(help.Contains(part)) << part << " missing from:\n" << help;
    // Closed with its button: it goes.
    wxWindow* close = wxWindow::FindWindowById(wxID_CLOSE, w->KeysAndMouseDialog());
    ASSERT_NE(close, nullptr);
    Click(close);
    EXPECT_TRUE(PumpUntil([&] { return w->KeysAndMouseDialog() == nullptr; }, 10));
}

// Catches a range of "{" and "}" that nothing draws (GTK's slider draws no
// selection), one drawn at the wrong place, or one left stale after it
// changed: read back from the X server under the slider.
TEST_F(ControlHelpTest, RangeIsDrawnUnderTheSlider) {
    EditorWindow* w = Window();
    wxWindow* strip = wxWindow::FindWindowByName("rangeStrip", w);
    ASSERT_NE(strip, nullptr);
    const wxColour mark = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const auto marked = [&](const Rgb& p) {
        return std::abs(p.r - mark.Red()) < 8 && std::abs(p.g - mark.Green()) < 8 &&
               std::abs(p.b - mark.Blue()) < 8;
    };
    // The share of the strip's width drawn as the range, and where it starts.
    const auto drawn = [&](double& from, double& to) {
        PumpABit();
        const ScreenShot shot(strip);
        const int y = shot.height / 2;
        int first = -1, last = -1;
        for (int x = 0; x < shot.width; ++x)
            if (marked(shot.pixels[static_cast<size_t>(y) * shot.width + x])) {
                if (first < 0) first = x;
                last = x;
            }
        from = first < 0 ? -1 : static_cast<double>(first) / shot.width;
        to = last < 0 ? -1 : static_cast<double>(last) / shot.width;
    };
    double from = 0, to = 0;
    drawn(from, to);
    EXPECT_EQ(from, -1) << "a range drawn before any was set";

    // The knob's travel lies within a little of the slider's ends.
    const struct { int start, end; } cases[] = {{25, 75}, {10, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        w->Model().SetFrame(c.end);
        Click(w->m_rangeEndButton);
        w->Model().SetFrame(c.start);
        Click(w->m_rangeStartButton);
        ASSERT_EQ(w->m_positionSlider->GetSelStart(), c.start);
        ASSERT_EQ(w->m_positionSlider->GetSelEnd(), c.end);
        drawn(from, to);
        EXPECT_NEAR(from, c.start / 100.0, 0.04);
        EXPECT_NEAR(to, c.end / 100.0, 0.04);
    }
}
