// Opening videos and the recent-file list (the video and its store are the
// performance model's).
#include <cstdio>
#include <optional>

#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/statusbr.h>

#include "Commands.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FileNames.h"
#include "GtkFileDialog.h"
#include "PrepareDialog.h"
#include "WideUtf8.h"
#include "PlaybackEngine.h"
#include "WindowIds.h"
#include "display/Canvas.h"
#include "kestrine.h"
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

// The file chosen in the open dialog, or nothing.
std::optional<wxString> ChooseVideoFile(wxWindow* parent, const wxString& title) {
    wxConfigBase* config = EditorApp::Get()->GetConfig();
    const wxString lastFile = config->Read("LastFile", wxEmptyString);
    const wxString lastDir = config->Read("LastDir", wxEmptyString);
    // The toolkit's all-files pattern: "*.*" would hide names without a dot here.
    wxFileDialog dialog(parent, title, lastDir, lastFile, wxFileSelectorDefaultWildcardStr,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    // GTK's dialog replaces the name it is given with one of its own.
    dialog.SetName("filedlg");
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return gtkfiledialog::ChosenFile(dialog);
}

}  // namespace

void EditorWindow::OnOpen(wxCommandEvent&) {
    if (const std::optional<wxString> path = ChooseVideoFile(this, "Open Video File..."))
        OpenVideo(path->wc_str());
}

void EditorWindow::OnOpenNext(wxCommandEvent&) {
    if (const std::optional<wxString> path = ChooseVideoFile(this, "Open Next Video File..."))
        OpenBeside(*path, false);
}

void EditorWindow::OnSwitchNext(wxCommandEvent&) { RunCommand(CommandId::Switch, m_perf); }

void EditorWindow::OpenRequested(const std::wstring& path) {
    OpenVideo(ToolkitName(path).wc_str());
}

void EditorWindow::SwitchRequested() {
    if (!m_engine->SwitchToNext()) SetStatusText(_("No clip opened next (File > Open Next...)"), 0);
}

void EditorWindow::OpenBeside(const wxString& path, bool switchWhenOpen) {
    m_engine->OpenNext(LibraryPath(path), switchWhenOpen);
    SetStatusText(wxString::Format(_("Opening \"%s\"..."), DisplayFileName(path)), 0);
    // The ticks take the clip in once it has opened; without a video they
    // would not run.
    if (!m_timer->IsRunning()) m_timer->Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);
}

void EditorWindow::FollowNextClip() {
    if (const std::optional<std::wstring> failed = m_engine->TakeOpenFailure())
        ReportOpenFailure(ToolkitName(*failed));
    if (const std::optional<std::wstring> switched = m_engine->TakeSwitched()) {
        ShowOpenedClip(ToolkitName(*switched));
        return;
    }
    if (m_engine->Next() != PlaybackEngine::NextState::Open) return;
    const wxString ready = wxString::Format(_("Next: \"%s\" (N or File > Switch to Next)"),
                                            DisplayFileName(ToolkitName(m_engine->NextPath())));
    wxStatusBar* bar = GetStatusBar();
    if (bar && bar->GetStatusText(0) != ready) SetStatusText(ready, 0);
}

void EditorWindow::OnPrepare(wxCommandEvent&) {
    if (wxWindow* running = wxWindow::FindWindowByName(PrepareDialog::kName, this)) {
        running->Raise();
        return;
    }
    const auto bytes = tamber::pathBytesFromWide(m_perf.VideoPath());
    if (!m_perf.GetVideoHandle() || !bytes) return;
    // The copy of the store takes the sequences as they are now.
    if (void* store = m_perf.GetMediaStore()) tbSave(store);
    auto* dialog =
        new PrepareDialog(this, *bytes, [this](const wxString& line) { SetStatusText(line, 0); });
    dialog->Show();
}

void EditorWindow::OnRecentFile(wxCommandEvent& event) {
    const unsigned index = static_cast<unsigned>(event.GetId() - window_ids::ID_RECENT_FIRST);
    if (index < m_fileHistory.GetCount()) OpenVideo(m_fileHistory.GetHistoryFile(index).wc_str());
}

void EditorWindow::OpenVideo(const wchar_t* path) {
    // While playing, the old clip plays on until the new one is there.
    if (m_perf.IsPlaying() && m_perf.GetVideoHandle()) {
        OpenBeside(path, true);
        return;
    }
    // The toolkit's form of the name, in the libraries' form.
    const std::wstring libraryPath = LibraryPath(path);
    m_engine->StopAhead();
    m_prepareHint.ClipOpened(m_engine->LateFrames());
    const bool opened = m_perf.OpenVideo(libraryPath);
    // The motion view needs an open video.
    GetMenuBar()->Enable(window_ids::ID_FARNEBACK, opened);
    GetMenuBar()->Enable(window_ids::ID_PREPARE, opened);
    if (!opened) {
        ForgetVideo(path);
        return;
    }

    ShowOpenedClip(path);
    m_perf.GetMediaStore();

    m_canvas->ShowVideoFrame(m_perf.GetVideoHandle());
    StartAhead(libraryPath.c_str());

    m_timer->Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);
}

void EditorWindow::ShowOpenedClip(const wxString& fullPath) {
    GetMenuBar()->Enable(window_ids::ID_FARNEBACK, true);
    const wxFileName videoFileName(fullPath);
    ShowClipInTitle(fullPath);

    wxConfigBase* config = EditorApp::Get()->GetConfig();
    m_fileHistory.AddFileToHistory(fullPath);
    m_fileHistory.Save(*config);
    config->Write("LastFile", videoFileName.GetFullName());
    config->Write("LastDir", videoFileName.GetPath(wxPATH_GET_VOLUME));

    // The model has put the position at frame 0 of the clip's frames; the
    // slider follows it.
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
    ReportOpenFailure(failedPath);
}

void EditorWindow::ReportOpenFailure(const wxString& failedPath) {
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
