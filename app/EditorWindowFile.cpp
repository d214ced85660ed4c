// Opening videos and the recent-file list (the video and its store are the
// performance model's).
#include <cstdio>

#include <wx/filedlg.h>
#include <wx/slider.h>

#include "EditorApp.h"
#include "EditorWindow.h"
#include "FileNames.h"
#include "GtkFileDialog.h"
#include "WindowIds.h"
#include "display/Canvas.h"
#include "movira.h"

namespace {

constexpr int kTimerIntervalMs = 30;

// Why path did not open, as far as the file system tells; anything else is
// a file the reader cannot take.
wxString OpenFailureReason(const wxString& path) {
    if (path.empty()) return _("no file named");
    if (wxFileName::DirExists(path)) return _("it is a folder");
    if (!wxFileName::FileExists(path)) return _("no such file");
    if (!wxFileName::IsFileReadable(path)) return _("permission denied");
    return _("not a video Tamber can read");
}

}  // namespace

void EditorWindow::OnOpen(wxCommandEvent&) {
    wxConfigBase* config = EditorApp::Get()->GetConfig();
    const wxString lastFile = config->Read("LastFile", wxEmptyString);
    const wxString lastDir = config->Read("LastDir", wxEmptyString);
    // The toolkit's all-files pattern: "*.*" would hide names without a dot here.
    wxFileDialog dialog(this, "Open Video File...", lastDir, lastFile,
                        wxFileSelectorDefaultWildcardStr, wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // GTK's dialog replaces the name it is given with one of its own.
    dialog.SetName("filedlg");
    if (dialog.ShowModal() == wxID_OK) OpenVideo(gtkfiledialog::ChosenFile(dialog).wc_str());
}

void EditorWindow::OnRecentFile(wxCommandEvent& event) {
    const unsigned index = static_cast<unsigned>(event.GetId() - window_ids::ID_RECENT_FIRST);
    if (index < m_fileHistory.GetCount()) OpenVideo(m_fileHistory.GetHistoryFile(index).wc_str());
}

void EditorWindow::OpenVideo(const wchar_t* path) {
    // The toolkit's form of the name, in the libraries' form.
    const std::wstring libraryPath = LibraryPath(path);
    m_engine->StopAhead();
    const bool opened = m_perf.OpenVideo(libraryPath);
    // The motion view needs an open video.
    GetMenuBar()->Enable(window_ids::ID_FARNEBACK, opened);
    if (!opened) {
        ForgetVideo(path);
        return;
    }

    const wxString fullPath(path);
    const wxFileName videoFileName(fullPath);
    ShowClipInTitle(fullPath);

    wxConfigBase* config = EditorApp::Get()->GetConfig();
    m_fileHistory.AddFileToHistory(fullPath);
    m_fileHistory.Save(*config);
    config->Write("LastFile", videoFileName.GetFullName());
    config->Write("LastDir", videoFileName.GetPath(wxPATH_GET_VOLUME));

    // The model has put the position at frame 0 of the video's frames.
    void* const video = m_perf.GetVideoHandle();

    m_perf.GetMediaStore();

    m_canvas->ShowVideoFrame(video);
    StartAhead(libraryPath.c_str());

    m_timer->Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);
    // A failure reported before no longer holds.
    SetStatusText(wxEmptyString, 0);
}

void EditorWindow::ForgetVideo(const wxString& failedPath) {
    // Nothing of the old clip may outlive it: a picture, slider range or
    // MEDIA branch left behind would look alive but do nothing. Its store is
    // saved before it goes; the global store is not the clip's and stays.
    m_timer->Stop();
    m_perf.ForgetMediaStore();
    m_canvas->ClearImage();
    ShowClipInTitle(wxEmptyString);

    const wxString reason = OpenFailureReason(failedPath);
    const wxString format = _("Cannot open \"%s\": %s");
    SetStatusText(wxString::Format(format, DisplayFileName(failedPath), reason), 0);
    // Standard error names the file by its own bytes, as the file system
    // holds them: the file-name conversion gives them back, and the text
    // around them as UTF-8.
    const wxString message = wxString::Format(format, failedPath, reason);
    const wxScopedCharBuffer line = message.fn_str();
    std::fprintf(stderr, "tamber: %s\n", line.data() ? line.data() : message.utf8_str().data());
}
