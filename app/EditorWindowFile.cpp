// Opening videos, the recent-file list and the window's two sequence stores.
#include <cstdio>

#include <wx/filedlg.h>
#include <wx/slider.h>

#include "EditorApp.h"
#include "EditorWindow.h"
#include "WindowIds.h"
#include "display/Canvas.h"
#include "kestrine.h"
#include "movira.h"
#include "sequence/SequencePanel.h"

namespace {

constexpr int kTimerIntervalMs = 30;
const wchar_t* const kGlobalStorePath = L"GLOBAL.xml";
constexpr double kGlobalStoreFrameRate = 25.0;

// Every flag but case folding: file names on Linux differ by case.
constexpr int kNormaliseFlags = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE |
                                wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;

bool SameFile(wxFileName a, wxFileName b) {
    // Equal spellings normalise alike; the overlay asks on every paint.
    if (a.GetFullPath() == b.GetFullPath()) return true;
    a.Normalize(kNormaliseFlags);
    b.Normalize(kNormaliseFlags);
    return a.GetFullPath() == b.GetFullPath();
}

// The media store path for which the media store was last set up; one for
// the process, like the store files it names.
wxFileName& LastMediaPath() {
    static wxFileName path;
    return path;
}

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
    if (dialog.ShowModal() == wxID_OK) OpenVideo(dialog.GetPath().wc_str());
}

void EditorWindow::OnRecentFile(wxCommandEvent& event) {
    const unsigned index = static_cast<unsigned>(event.GetId() - window_ids::ID_RECENT_FIRST);
    if (index < m_fileHistory.GetCount()) OpenVideo(m_fileHistory.GetHistoryFile(index).wc_str());
}

void EditorWindow::OpenVideo(const wchar_t* path) {
    m_ahead.reset();
    if (m_video) {
        qlClose(m_video);
        m_video = nullptr;
    }
    m_video = qlOpen(path);
    // The motion view needs an open video.
    GetMenuBar()->Enable(window_ids::ID_FARNEBACK, m_video != nullptr);
    if (!m_video) {
        ForgetVideo(path);
        return;
    }

    const wxString fullPath(path);
    m_videoFileName = wxFileName(fullPath);

    wxConfigBase* config = EditorApp::Get()->GetConfig();
    m_fileHistory.AddFileToHistory(fullPath);
    m_fileHistory.Save(*config);
    config->Write("LastFile", m_videoFileName.GetFullName());
    config->Write("LastDir", m_videoFileName.GetPath(wxPATH_GET_VOLUME));

    // A video holds at least one frame (qlOpen decodes frame 0).
    const int frameCount = static_cast<int>(qlGetFrameCount(m_video));
    m_positionSlider->SetRange(0, frameCount > 1 ? frameCount - 1 : 0);
    m_positionSlider->SetValue(0);

    GetMediaStore();

    m_canvas->ShowVideoFrame(m_video);
    StartAhead(path);

    m_timer->Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);
    // A failure reported before no longer holds.
    SetStatusText(wxEmptyString, 0);
}

void EditorWindow::ForgetVideo(const wxString& failedPath) {
    // Nothing of the old clip may outlive it: a picture, slider range or
    // MEDIA branch left behind would look alive but do nothing. Its store is
    // saved before it goes; the global store is not the clip's and stays.
    m_timer->Stop();
    m_videoFileName.Clear();
    m_positionSlider->SetRange(0, 0);
    m_positionSlider->SetValue(0);
    SaveAndCloseStore(m_mediaStore);
    LastMediaPath().Clear();
    m_sequencePanel->FillBranch(m_sequencePanel->m_mediaKeyframes, m_sequencePanel->m_mediaRanges,
                                m_sequencePanel->m_mediaSequences, nullptr);
    m_canvas->ClearImage();

    const wxString message =
        wxString::Format(_("Cannot open \"%s\": %s"), failedPath, OpenFailureReason(failedPath));
    SetStatusText(message, 0);
    std::fprintf(stderr, "tamber: %s\n", message.utf8_str().data());
}

void EditorWindow::SaveAndCloseStore(void*& store) {
    if (!store) return;
    tbSave(store);
    tbClose(store);
    store = nullptr;
}

void* EditorWindow::GetGlobalStore() {
    if (!m_globalStore) {
        m_globalStore = tbOpen(kGlobalStorePath, kGlobalStoreFrameRate, 0);
        if (!m_globalStore) return nullptr;
        m_sequencePanel->FillBranch(m_sequencePanel->m_globalKeyframes,
                                    m_sequencePanel->m_globalRanges,
                                    m_sequencePanel->m_globalSequences, m_globalStore);
    }
    return m_globalStore;
}

void* EditorWindow::GetMediaStore() {
    wxFileName storePath = m_videoFileName;
    storePath.SetExt("xml");
    if (!m_video) return nullptr;

    wxFileName& lastPath = LastMediaPath();
    if (!SameFile(storePath, lastPath)) {
        SaveAndCloseStore(m_mediaStore);
        m_sequencePanel->FillBranch(m_sequencePanel->m_mediaKeyframes,
                                    m_sequencePanel->m_mediaRanges,
                                    m_sequencePanel->m_mediaSequences, nullptr);
        lastPath = storePath;
    }
    if (!m_mediaStore) {
        m_mediaStore = tbOpen(storePath.GetFullPath().wc_str(), qlGetFrameRate(m_video),
                              qlGetFrameCount(m_video));
        if (!m_mediaStore) return nullptr;
        m_sequencePanel->FillBranch(m_sequencePanel->m_mediaKeyframes,
                                    m_sequencePanel->m_mediaRanges,
                                    m_sequencePanel->m_mediaSequences, m_mediaStore);
    }
    return m_mediaStore;
}
