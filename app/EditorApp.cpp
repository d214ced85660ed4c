#include "EditorApp.h"

#include <csignal>

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <glib-unix.h>

#include "EditorWindow.h"
#include "display/Canvas.h"

namespace {

// The settings store is "Quillon/Editor"; wxFileConfig takes no slash
// in an application name, so the two parts become a folder and a file.
const wxString kVendorFolder = "Quillon";
const wxString kFileName = "Editor.conf";
const wxString kSystemPath = "/etc/Quillon/Editor.conf";

// A logout, `kill` or a service manager asks the program to end with a
// signal: it ends as the close button ends it, so the layout, the settings
// and both stores are written.
void CloseAsTheCloseButtonDoes() {
    // A modal dialog runs a loop of its own and would hold the close back.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    EditorWindow* editor = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<EditorWindow*>(window)) editor = found;
    if (!editor || !editor->Close(true)) wxTheApp->ExitMainLoop();
}

// GLib turns the signal into this main-loop call; the close itself is queued
// as a toolkit event, so that the toolkit's idle work (which destroys the
// closed window and ends the loop) runs after it as it does after a click.
gboolean OnEndSignal(gpointer) {
    if (wxTheApp) {
        wxTheApp->CallAfter([] { CloseAsTheCloseButtonDoes(); });
        wxWakeUpIdle();
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

EditorApp::EditorApp() : m_config(CreateSettingsStore()) {}

EditorApp* EditorApp::Get() { return dynamic_cast<EditorApp*>(wxApp::GetInstance()); }

wxString EditorApp::UserSettingsPath() {
    wxString base;
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || base.empty() ||
        !wxFileName::DirName(base).IsAbsolute())
        base = wxFileName::DirName(wxGetHomeDir() + "/.config").GetPath();
    wxFileName path = wxFileName::DirName(base);
    path.AppendDir(kVendorFolder);
    path.SetFullName(kFileName);
    return path.GetFullPath();
}

std::unique_ptr<wxFileConfig> EditorApp::CreateSettingsStore() {
    const wxFileName local(UserSettingsPath());
    // The store writes through a temporary file in this folder, so it must exist.
    if (!local.DirExists()) {
        wxLogNull quietMkdir;
        wxFileName::Mkdir(local.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // A value that cannot be read takes its default, without a message; the
    // toolkit's parser also asserts on some damaged lines (an entry without
    // a name), which must not stop the program with an assert dialog.
    wxLogNull quiet;
    const wxAssertHandler_t previousHandler = wxSetAssertHandler(nullptr);
    auto store = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, local.GetFullPath(),
                                                kSystemPath,
                                                wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    wxSetAssertHandler(previousHandler);
    return store;
}

void EditorApp::OpenOnFirstPaint(EditorWindow* window, const std::string& fileName) {
    // File names are bytes; the toolkit's file-name conversion is the one its
    // file dialog uses, so both name a file alike.
    wxFileName path(wxString(fileName.c_str(), *wxConvFileName));
    path.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    const wxString fullPath = path.GetFullPath();
    // The canvas draws only once it is on screen: open when it first paints.
    auto pending = std::make_shared<bool>(true);
    window->m_canvas->Bind(wxEVT_PAINT, [window, fullPath, pending](wxPaintEvent& event) {
        event.Skip();
        if (!*pending) return;
        *pending = false;
        window->CallAfter([window, fullPath] { window->OpenVideo(fullPath.wc_str()); });
    });
}

bool EditorApp::OnInit() {
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    // The window belongs to the toolkit, which destroys it with its children.
    auto* window = new EditorWindow(_("Tamber"), wxSize(400, 300));
    window->Show(true);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, OnEndSignal, nullptr);
    if (!m_startFile.empty()) OpenOnFirstPaint(window, m_startFile);
    return true;
}

int EditorApp::OnExit() {
    {
        // Write failures are ignored: no message box while the program ends.
        wxLogNull quiet;
        if (m_config) m_config->Flush();
        m_config.reset();
    }
    return wxApp::OnExit();
}
