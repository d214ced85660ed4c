// What needs a window manager: maximising. Run on a private X server with
// openbox (run_with_wm.sh), never on the shared test display.

#include <algorithm>

#include "AppTestSupport.h"
#include "display/Canvas.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

class MaximiseTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }
};

bool Maximised() {
    bool value = false;
    GetTestApp().GetConfig()->Read("Maximised", &value, false);
    return value;
}

}  // namespace

// Catches a remembered maximised state that the next start ignores.
TEST_F(MaximiseTest, MaximisedSettingOpensTheWindowMaximised) {
    GetTestApp().GetConfig()->Write("Maximised", true);
    EditorWindow* w = MakeWindow();
    EXPECT_TRUE(PumpUntil([&] { return w->IsMaximized(); }));
}

// Catches maximising that is not written, and a window restored before it
// was closed that would come back maximised.
TEST_F(MaximiseTest, MaximisingIsRememberedAndRestoringToo) {
    EditorWindow* w = MakeWindow();
    EXPECT_FALSE(w->IsMaximized());
    w->Maximize(true);
    ASSERT_TRUE(PumpUntil([&] { return w->IsMaximized() && Maximised(); }));
    w->Maximize(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->IsMaximized(); }));
    CloseWindow();
    EXPECT_FALSE(Maximised());
}

namespace {

// The layout with every right-hand dock made `width` pixels wide, as a
// maximised window on a large screen may have left it.
wxString WithWideRightDocks(const wxString& layout, int width) {
    wxString out;
    wxString rest = layout;
    const wxString key = "dock_size(2,";
    for (int at = rest.Find(key); at != wxNOT_FOUND; at = rest.Find(key)) {
        const int equals = rest.find('=', static_cast<size_t>(at));
        int end = rest.find('|', static_cast<size_t>(equals));
        if (end == wxNOT_FOUND) end = static_cast<int>(rest.length());
        out += rest.Left(equals + 1) + wxString::Format("%d", width);
        rest = rest.Mid(end);
    }
    return out + rest;
}

int UsableCanvasWidth(EditorWindow* w) {
    return std::min(EditorWindow::kMinCanvasWidth, w->GetClientSize().x / 2) - 8;
}

}  // namespace

// Catches side panes remembered wide (from a maximised window) that leave
// the canvas of a normal window, at start or after restoring, too narrow to
// see or draw on.
TEST_F(MaximiseTest, RememberedWideSidePanesNeverSqueezeTheCanvas) {
    EditorWindow* w = MakeWindow();
    const wxString wide = WithWideRightDocks(w->m_auiManager.SavePerspective(), 1100);
    ASSERT_NE(wide.Find("dock_size(2,0,0)=1100"), wxNOT_FOUND) << wide;
    DestroyWindow();
    GetTestApp().GetConfig()->Write("AUI", wide);

    w = MakeWindow();
    PumpABit();
    EXPECT_GE(w->m_canvas->GetClientSize().x, UsableCanvasWidth(w)) << "at start";
    const wxSize normal = w->GetSize();

    w->Maximize(true);
    ASSERT_TRUE(PumpUntil([&] { return w->IsMaximized(); }));
    PumpABit();
    w->Maximize(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->IsMaximized() && w->GetSize() == normal; }));
    PumpABit();
    EXPECT_GE(w->m_canvas->GetClientSize().x, UsableCanvasWidth(w)) << "after restoring";
}
