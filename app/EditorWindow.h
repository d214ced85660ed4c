#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <wx/aboutdlg.h>
#include <wx/aui/aui.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "FrameAhead.h"

class Canvas;
class SequencePanel;
class StageControls;
class PropertyPanel;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;
class wxToggleButton;
struct TickInputs;

// The one top-level window: canvas, transport and option controls, sequence
// tree and property grid in docking panes. It owns the open video, both
// sequence stores, the stream encoder and the frame-clock timer.
//
// The members are public because the canvas, the sequence panel, the frame
// clock and the drag editing read them (only the sequence panel writes, and
// only the position slider). Child windows belong to the toolkit's window
// tree; the library handles are released in the destructor.
class EditorWindow : public wxFrame {
public:
    EditorWindow(const wxString& title, const wxSize& size);
    ~EditorWindow() override;

    // Lays the window out at its size before GTK first shows it.
    bool Show(bool show = true) override;

    // The application's main window, or null when there is none.
    static EditorWindow* Get();

    // The global sequence store ("GLOBAL.xml" in the current directory),
    // opened on first use; null when it cannot be opened (tried again at the
    // next call).
    void* GetGlobalStore();
    // The store of the open video (its path with the extension "xml"),
    // switched when another video has been opened; null without a video or
    // when it cannot be opened (tried again at the next call).
    void* GetMediaStore();
    // The Movira handle of the open video, null when none is open.
    void* GetVideoHandle() const { return m_video; }

    // Closes the open video and opens the one at path; shows its frame 0 and
    // starts the timer. A file that does not open leaves no video open (see
    // ForgetVideo) and says why in the status bar and on standard error; the
    // recent list and the last file stay as they were.
    void OpenVideo(const wchar_t* path);

    // The About box contents.
    static wxAboutDialogInfo BuildAboutInfo();

    wxAuiManager m_auiManager;
    wxMenu* m_fileMenu;
    Canvas* m_canvas;
    wxSlider* m_positionSlider;
    wxButton* m_rangeStartButton;
    wxButton* m_rangeEndButton;
    wxToggleButton* m_playToggle;
    wxTextCtrl* m_bpmText;
    wxCheckBox* m_setYCheck;
    wxChoice* m_interpolationChoice;
    wxChoice* m_lengthChoice;
    wxCheckBox* m_setLengthCheck;
    wxCheckBox* m_loopCheck;
    wxCheckBox* m_randomCheck;
    wxSpinCtrl* m_beatCountSpin;
    wxSpinCtrl* m_portSpin;
    wxCheckBox* m_streamCheck;
    SequencePanel* m_sequencePanel;
    PropertyPanel* m_propertyPanel;
    void* m_video;
    std::unique_ptr<wxTimer> m_timer;
    double m_position;
    wxFileHistory m_fileHistory;
    double m_lastTapTime;
    double m_tapCount;
    double m_tapIntervalSum;
    double m_beatPeriod;
    double m_beatOrigin;
    wxFileName m_videoFileName;
    void* m_globalStore;
    void* m_mediaStore;
    void* m_encoder;
    // The open clip decoded ahead of the frame clock (null when no video is
    // open), and the one-shot timer that wakes the clock when the next
    // frame is due, beside the 30 ms timer (EditorWindowAhead.cpp).
    std::unique_ptr<FrameAhead> m_ahead;
    std::unique_ptr<wxTimer> m_paceTimer;
    double m_lastChangeTime = 0.0;       // clip clock of the last frame change
    std::optional<double> m_nextWake;    // clip clock the pace timer was last set for

    // The narrowest the canvas is let become while side panes are docked
    // beside it (a wider window's panes are narrowed to keep it so).
    static constexpr int kMinCanvasWidth = 200;
    // Keyboard, remote control and output window (StageControls.h).
    std::unique_ptr<StageControls> m_stage;

private:
    // Size and place of the window when neither maximised nor minimised: what
    // restoring returns to, and what the next start opens at.
    void TrackNormalGeometry();
    void ApplyRememberedGeometry();
    void WriteNormalGeometry();
    // Narrows the left and right docks when they would leave the canvas less
    // than kMinCanvasWidth; true when it changed them.
    bool KeepCanvasUsable();

    void StartAhead(const wchar_t* path);
    void LookAhead(const TickInputs& in, bool frameChanged);
    std::size_t AheadBudgetBytes();
    void BuildMenuBar();
    void BuildCanvasPane();
    void BuildControlPane();
    void BuildStatusBar();
    void BuildSidePanes();
    bool AllPanesShown();
    // Saves and closes a sequence store and clears its handle; null is a no-op.
    static void SaveAndCloseStore(void*& store);
    // After a failed open: timer stopped, canvas cleared, slider at 0..0,
    // the old media store saved and closed with its MEDIA branch emptied;
    // then reports the failure.
    void ForgetVideo(const wxString& failedPath);

    void OnClose(wxCloseEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnFarneback(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSliderScroll(wxScrollEvent& event);
    void OnRangeStart(wxCommandEvent& event);
    void OnRangeEnd(wxCommandEvent& event);
    void OnPlayToggle(wxCommandEvent& event);
    void OnClearBeat(wxCommandEvent& event);
    void OnStreamToggle(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnRecentFile(wxCommandEvent& event);
    void OnBeatTap(wxMouseEvent& event);

    wxRect m_normalRect;
    bool m_wasMaximised = false;
    bool m_placePending = true;

    wxDECLARE_EVENT_TABLE();
};
