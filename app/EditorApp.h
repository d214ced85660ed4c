#pragma once

#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>

class EditorWindow;

// The application object: owns the settings store and brings up the one
// main window. The command line is read before the toolkit starts (main.cpp);
// the video it names is handed over with SetStartFile.
class EditorApp : public wxApp {
public:
    EditorApp();

    // The settings store; valid from construction until the exit hook.
    wxConfigBase* GetConfig() const { return m_config.get(); }

    // The running application (null before one exists).
    static EditorApp* Get();

    // Opens the settings store: the per-user file (read and written) is
    // $XDG_CONFIG_HOME/Quillon/Editor.conf, or ~/.config/Quillon/Editor.conf
    // when that variable is unset, empty or relative; its folder is created
    // when missing. Values missing there are read from
    // /etc/Quillon/Editor.conf.
    static std::unique_ptr<wxFileConfig> CreateSettingsStore();

    // Where CreateSettingsStore keeps the per-user values.
    static wxString UserSettingsPath();

    // A video to open once the window is on screen, as File > Open would:
    // the file name as the command line gave it (relative names are taken
    // from the current folder). Empty: none.
    void SetStartFile(const std::string& fileName) { m_startFile = fileName; }

    bool OnInit() override;
    int OnExit() override;

protected:
    std::unique_ptr<wxFileConfig> m_config;

private:
    static void OpenOnFirstPaint(EditorWindow* window, const std::string& fileName);

    std::string m_startFile;
};
