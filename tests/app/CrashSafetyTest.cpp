// Changes made through the sequence tree must be on disk at once: a process
// that made them (the real window, in a program of its own) is killed with
// SIGKILL, and a new start finds them in the tree.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textdlg.h>
#include <wx/dataview.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "clips.h"
#include "display/Canvas.h"
#include "sequence/SequencePanel.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVariable = "TAMBER_KILLED_PROCESS_FOLDER";

// Runs the one command of item's context menu, answering a name dialog with
// name.
void RunMenu(SequencePanel* panel, const wxDataViewItem& item, const wxString& name = {}) {
    DialogAnswer answer([name](wxDialog* d) {
        auto* dialog = dynamic_cast<wxTextEntryDialog*>(d);
        if (!dialog) return int(wxID_CANCEL);
        dialog->SetValue(name);
        return int(wxID_OK);
    });
    std::unique_ptr<wxMenu> menu = panel->BuildItemMenu(item);
    ASSERT_NE(menu, nullptr);
    wxCommandEvent command(wxEVT_MENU, menu->FindItemByPosition(0)->GetId());
    command.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(command);
}

fs::path ClipIn(const fs::path& dir) { return dir / "clip.avi"; }

}  // namespace

// Not a test of its own: the process that CrashSafety starts and kills. In
// the folder it is given it makes every kind of change through the tree,
// says so with the file "ready", and then runs on until it is killed.
TEST(KilledProcess, DISABLED_ChangesTheStoresThroughTheTreeAndWaits) {
    const char* folder = std::getenv(kFolderVariable);
    if (!folder) GTEST_SKIP() << "only run by CrashSafety";
    GetTestApp().ResetSettings();
    fs::current_path(folder);
    auto* w = new EditorWindow("Tamber", wxSize(400, 300));
    w->Show(true);
    ASSERT_TRUE(PumpUntil([&] { return w->m_canvas->IsShownOnScreen(); }));
    w->OpenVideo(ClipIn(folder).wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    SequencePanel* panel = w->m_sequencePanel;

    w->Model().SetFrame(6);
    RunMenu(panel, panel->m_mediaKeyframes);
    RunMenu(panel, panel->m_globalSequences, "kept");
    RunMenu(panel, panel->m_globalSequences, "dropped");
    RunMenu(panel, ChildNamed(panel->m_tree, panel->m_globalSequences, "dropped"));
    RunMenu(panel, panel->m_mediaSequences, "clip sequence");
    ASSERT_EQ(Children(panel->m_tree, panel->m_globalSequences), std::vector<std::string>{"kept"});

    std::ofstream(fs::path(folder) / "ready") << "changes made\n";
    for (;;) PumpABit();
}

using CrashSafetyTest = AppTest;

// Catches stores written only when another video is opened or the window
// closes: a kill loses every sequence saved, every delete and every keyframe
// added since the start.
TEST_F(CrashSafetyTest, TreeChangesSurviveAKill) {
    testsupport::makeClip(m_dir, "clip", {96, 64, 12});
    // The killed process's own temporary folders land here (it cannot
    // remove them) and go with this test's folder.
    fs::create_directory(m_dir / "tmp");
    setenv(kFolderVariable, m_dir.path().c_str(), 1);
    setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    testsupport::Child victim(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=KilledProcess.*"});
    unsetenv(kFolderVariable);
    unsetenv("TMPDIR");
    ASSERT_TRUE(victim.started());
    const bool ready =
        PumpUntil([&] { return fs::exists(m_dir / "ready") || victim.hasEnded(); }, 90);
    ASSERT_TRUE(ready && fs::exists(m_dir / "ready"))
        << "the process that makes the changes did not get there (ended: " << victim.hasEnded()
        << ")";
    victim.signal(SIGKILL);
    victim.wait();

    // A new start in the same folder, with the same clip.
    EditorWindow* w = MakeWindow();
    w->OpenVideo(ClipIn(m_dir).wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    SequencePanel* panel = w->m_sequencePanel;
    PumpUntil([&] { return !Children(panel->m_tree, panel->m_globalSequences).empty(); }, 10);
    EXPECT_EQ(Children(panel->m_tree, panel->m_globalSequences), std::vector<std::string>{"kept"})
        << "a saved sequence lost, or a deleted one back";
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaKeyframes), std::vector<std::string>{"6"});
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaSequences),
              std::vector<std::string>{"clip sequence"});
}
