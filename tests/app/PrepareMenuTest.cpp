// File > Prepare for Performance... with real X input (xdotool) under a
// window manager (run_with_wm.sh): the entry chosen from the keyboard, its
// progress window's Cancel clicked with the mouse, and a run left to finish.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "AppTestSupport.h"
#include "TempDir.h"
#include "app/PrepareDialog.h"
#include "clips.h"
#include "display/Canvas.h"
#include "movira.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

namespace fs = std::filesystem;

class PrepareMenuTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }

    EditorWindow* WindowWith(const fs::path& clip) {
        EditorWindow* w = MakeWindow();
        w->OpenVideo(clip.wstring().c_str());
        w->Raise();
        PumpUntil([&] { return w->IsActive(); }, 10);
        PumpABit();
        return w;
    }

    static void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv{XDOTOOL, "key", "--delay", "60"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunPumping(argv), 0);
        PumpABit();
    }

    static PrepareDialog* Running(EditorWindow* w) {
        return dynamic_cast<PrepareDialog*>(wxWindow::FindWindowByName(PrepareDialog::kName, w));
    }

    // File > Prepare for Performance... from the keyboard, as a performer
    // without a mouse would.
    static void ChoosePrepare(EditorWindow* w) {
        w->m_canvas->SetFocus();
        Keys({"alt+f"});
        Keys({"p"});
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            if (e.path().extension() != ".xml") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Catches a menu without the entry (or one that does nothing), a run that
// blocks the window, a Cancel that is not heard, and a cancelled run that
// leaves its file (half-written, under any name) behind or says nothing.
TEST_F(PrepareMenuTest, CancelStopsTheRunAndLeavesNoFile) {
    // Long enough (10000 small frames, repeated by stream copy) that the
    // click lands while it runs.
    const fs::path once = testsupport::makeClip(
        m_dir, "once", {320, 240, 250, 25, 1, "mp4", "-c:v libx264 -preset ultrafast -g 250"});
    const fs::path clip = m_dir / "long.mp4";
    const std::string loop = "ffmpeg -nostdin -v error -stream_loop 39 -i " +
                             testsupport::shellQuote(once.string()) + " -c copy " +
                             testsupport::shellQuote(clip.string());
    ASSERT_EQ(std::system(loop.c_str()), 0);
    fs::remove(once);
    EditorWindow* w = WindowWith(clip);
    const auto before = Files();
    ChoosePrepare(w);
    ASSERT_TRUE(PumpUntil([&] { return Running(w) && Running(w)->IsShownOnScreen(); }, 10))
        << "File > Prepare for Performance... did not open its window";
    // The performance goes on meanwhile: the window takes events.
    PumpABit();
    wxButton* cancel = Running(w)->CancelButton();
    const wxRect r = cancel->GetScreenRect();
    ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(r.x + r.width / 2),
                          std::to_string(r.y + r.height / 2), "click", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return Running(w) == nullptr; }, 30))
        << "the run did not stop after Cancel";
    EXPECT_TRUE(w->GetStatusBar()->GetStatusText(0).Contains("cancelled"))
        << w->GetStatusBar()->GetStatusText(0);
    EXPECT_EQ(Files(), before);
}

// Catches a run that never ends or reports, a file not where the status
// bar says, and a file that is not HAP.
TEST_F(PrepareMenuTest, FinishedRunLeavesTheHapFileBesideTheClip) {
    const fs::path clip = testsupport::makeClip(
        m_dir, "short", {64, 48, 12, 25, 1, "mp4", "-c:v libx264 -pix_fmt yuv420p"});
    EditorWindow* w = WindowWith(clip);
    ChoosePrepare(w);
    const fs::path output = m_dir / "short.hap.mov";
    ASSERT_TRUE(PumpUntil([&] { return Running(w) == nullptr && fs::exists(output); }, 30))
        << w->GetStatusBar()->GetStatusText(0);
    const wxString line = w->GetStatusBar()->GetStatusText(0);
    EXPECT_TRUE(line.StartsWith("Prepared \"") && line.Contains("short.hap.mov") &&
                line.Contains("HAP"))
        << line;
    // Movira opens it as the same clip.
    w->OpenVideo(output.wstring().c_str());
    EXPECT_EQ(qlGetFrameCount(w->GetVideoHandle()), 12u);
}

}  // namespace
