// The settings store: where it lives, that it reaches the disk, and what the
// main window keeps in it (pane layout, recent files).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/log.h>
#include <wx/menu.h>

#include "AppTestSupport.h"
#include "clips.h"
#include "files.h"

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace

using SettingsTest = AppTest;

// Catches a store file in the wrong place (XDG_CONFIG_HOME ignored, or used
// when it is not an absolute path) and a missing folder that loses writes.
TEST_F(SettingsTest, StoreFileFollowsTheXdgLayout) {
    const std::string home = std::getenv("HOME");
    const std::string custom = (m_dir / "xdg").string();
    const struct {
        const char* xdg;
        std::string want;
    } cases[] = {
        {custom.c_str(), custom + "/Quillon/Editor.conf"},
        {nullptr, home + "/.config/Quillon/Editor.conf"},
        {"", home + "/.config/Quillon/Editor.conf"},
        {"relative/dir", home + "/.config/Quillon/Editor.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv env("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(EditorApp::UserSettingsPath().ToStdString(), c.want);
    }

    ScopedEnv env("XDG_CONFIG_HOME", custom.c_str());
    {
        auto store = EditorApp::CreateSettingsStore();
        EXPECT_TRUE(std::filesystem::is_directory(custom + "/Quillon"));
        store->Write("LastDir", "/somewhere");
    }
    EXPECT_NE(testsupport::readFile(custom + "/Quillon/Editor.conf").find("LastDir=/somewhere"),
              std::string::npos);
}

// Catches values that stay in memory when the exit hook deletes the store.
TEST_F(SettingsTest, ExitHookWritesTheStoreToDisk) {
    GetTestApp().GetConfig()->Write("LastFile", "dance.avi");
    GetTestApp().OnExit();
    EXPECT_EQ(GetTestApp().GetConfig(), nullptr);
    EXPECT_NE(testsupport::readFile(EditorApp::UserSettingsPath().ToStdString())
                  .find("LastFile=dance.avi"),
              std::string::npos);
    GetTestApp().ReopenSettings();
    EXPECT_EQ(GetTestApp().GetConfig()->Read("LastFile", ""), "dance.avi");
}

// Catches a layout saved by File > Exit, or not saved (or not restored) by
// the close button.
TEST_F(SettingsTest, CloseSavesThePaneLayoutAndExitDoesNot) {
    EditorWindow* w = MakeWindow();
    w->m_auiManager.GetPane("Pane4").Left();
    w->m_auiManager.Update();
    CloseWindow();
    ASSERT_TRUE(GetTestApp().GetConfig()->HasEntry("AUI"));
    GetTestApp().ReopenSettings();  // as a new run reads it from the file

    w = MakeWindow();
    EXPECT_EQ(w->m_auiManager.GetPane("Pane4").dock_direction, wxAUI_DOCK_LEFT);
    w->m_auiManager.GetPane("Pane4").Top();
    w->m_auiManager.Update();
    wxCommandEvent exitCommand(wxEVT_MENU, 10026);
    w->GetEventHandler()->ProcessEvent(exitCommand);
    m_window = nullptr;
    ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    GetTestApp().ReopenSettings();

    w = MakeWindow();
    EXPECT_EQ(w->m_auiManager.GetPane("Pane4").dock_direction, wxAUI_DOCK_LEFT);
}

// Catches a first start that finds a layout or a recent list it never saved,
// or a File > Exit that writes the layout.
TEST_F(SettingsTest, ExitOnFirstRunLeavesNoLayout) {
    EditorWindow* w = MakeWindow();
    EXPECT_EQ(w->m_fileHistory.GetCount(), 0u);
    wxCommandEvent exitCommand(wxEVT_MENU, 10026);
    w->GetEventHandler()->ProcessEvent(exitCommand);
    m_window = nullptr;
    ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    EXPECT_FALSE(GetTestApp().GetConfig()->HasEntry("AUI"));
}

// Catches a recent list that is not loaded into the File menu with the
// window's ids and labels, and stale ids that open something.
TEST_F(SettingsTest, RecentFilesComeBackIntoTheFileMenu) {
    wxConfigBase* config = GetTestApp().GetConfig();
    config->Write("file1", "/clips/b.avi");
    config->Write("file2", "/clips/a.avi");
    EditorWindow* w = MakeWindow();
    ASSERT_EQ(w->m_fileHistory.GetCount(), 2u);
    EXPECT_EQ(w->m_fileHistory.GetHistoryFile(0), "/clips/b.avi");
    EXPECT_EQ(w->m_fileHistory.GetBaseId(), 5051);
    EXPECT_EQ(w->m_fileHistory.GetMaxFiles(), 9u);
    wxMenuItem* first = w->m_fileMenu->FindItem(5051);
    ASSERT_NE(first, nullptr);
    // The toolkit's numbered form; it leaves out a folder shared by all entries.
    EXPECT_TRUE(first->GetItemLabel().StartsWith("&1 "));
    EXPECT_TRUE(first->GetItemLabel().EndsWith("b.avi"));
    ASSERT_NE(w->m_fileMenu->FindItem(5052), nullptr);
    EXPECT_EQ(w->m_fileMenu->FindItem(5053), nullptr);
    // After Open, Open Next, Switch to Next, Prepare for Performance, a
    // separator and Exit.
    EXPECT_TRUE(w->m_fileMenu->FindItemByPosition(4)->IsSeparator());

    for (int staleId : {5053, 5059}) {
        wxCommandEvent recent(wxEVT_MENU, staleId);
        w->GetEventHandler()->ProcessEvent(recent);
        EXPECT_EQ(w->GetVideoHandle(), nullptr);
    }
}

namespace {

// Counts what reaches the toolkit's log while it lives.
class LogCounter : public wxLog {
public:
    LogCounter() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCounter() override { wxLog::SetActiveTarget(m_previous); }
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }

private:
    wxLog* m_previous;
};

}  // namespace

// Catches a damaged settings file that stops the start, loses the defaults
// or greets the user with a message.
TEST_F(SettingsTest, DamagedStoreFallsBackToDefaultsSilently) {
    {
        std::ofstream junk(EditorApp::UserSettingsPath().ToStdString(), std::ios::binary);
        junk << "[unclosed\n\x01\x02=\xff\nMaximised\n=orphan\n[a]b]\n";
    }
    LogCounter log;
    GetTestApp().ReopenSettings();
    EditorWindow* w = MakeWindow();
    EXPECT_FALSE(w->IsMaximized());
    EXPECT_EQ(w->m_fileHistory.GetCount(), 0u);
    // Closing writes the layout into the damaged file, and the next start
    // reads it back.
    CloseWindow();
    GetTestApp().OnExit();
    GetTestApp().ReopenSettings();
    EXPECT_TRUE(GetTestApp().GetConfig()->HasEntry("AUI"));
    EXPECT_EQ(log.count, 0);
}

// Catches a damaged saved layout that trips the toolkit or loses a pane.
TEST_F(SettingsTest, DamagedLayoutIsIgnoredOrAppliedWithoutHarm) {
    const char* layouts[] = {
        "junk",
        "layout2|",
        "layout2|name=Pane1;dir=99;layer=-4;row=x;pos=;prop=0|name=;|dock_size(9,9,9)=",
        "layout2|name=Nowhere;state=1|dock_size(5,0,0)=-100|",
    };
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        GetTestApp().GetConfig()->Write("AUI", layout);
        EditorWindow* w = MakeWindow();
        for (const char* pane : {"Pane1", "Pane2", "Pane4", "ID_PANEL2"})
            EXPECT_TRUE(w->m_auiManager.GetPane(pane).IsShown()) << pane;
        DestroyWindow();
    }
}
