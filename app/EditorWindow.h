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

#include "Performance.h"
#include "PlaybackEngine.h"
#include "PrepareHint.h"

class Canvas;
class SequencePanel;
class StageControls;
class PropertyPanel;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxDialog;
class wxMenu;
class wxSlider;
class wxSpinCtrl;
class wxSpinEvent;
class wxTextCtrl;
class wxToggleButton;

// The one top-level window: canvas, transport and option controls, sequence
// tree and property grid in docking panes. It owns the performance model
// (the open video, both sequence stores, the clock values, the transport,
// the position, the stream and the options), hands it to the canvas, the
// sequence panel and the stage controls, turns its controls' events into the
// model's actions and shows the model in them; and it owns the playback
// engine that plays the model and the timers that drive it.
//
// The controls are public for the stage controls and the tests. Child
// windows belong to the toolkit's window tree; the model releases the
// library handles when the window goes.
class EditorWindow : public wxFrame, private PerformanceListener {
public:
    EditorWindow(const wxString& title, const wxSize& size);
    ~EditorWindow() override;

    // Lays the window out at its size before GTK first shows it.
    bool Show(bool show = true) override;

    // The application's main window, or null when there is none.
    static EditorWindow* Get();

    // The performance this window shows and plays.
    Performance& Model() { return *m_performance; }

    // The model's stores and video (Performance), for the window's own glue.
    void* GetGlobalStore() { return m_performance->GetGlobalStore(); }
    void* GetMediaStore() { return m_performance->GetMediaStore(); }
    void* GetVideoHandle() const { return m_performance->GetVideoHandle(); }

    // Closes the open video and opens the one at path (a name as the toolkit
    // holds it, see FileNames.h); shows its frame 0 and
    // starts the timer. A file that does not open leaves no video open (see
    // ForgetVideo) and says why in the status bar and on standard error; the
    // recent list and the last file stay as they were.
    // While a clip plays, the new one opens beside it instead (OpenBeside)
    // and takes its place at a frame change once it has opened.
    void OpenVideo(const wchar_t* path);

    // The About box contents.
    static wxAboutDialogInfo BuildAboutInfo();
    // Help > Keys and Mouse: the keys (from the key bindings of the command
    // table), the mouse buttons on the canvas and what the options mean.
    static wxString KeysAndMouseText();
    // The dialog Help > Keys and Mouse shows, null while it is closed.
    wxDialog* KeysAndMouseDialog() const { return m_helpDialog; }

    wxAuiManager m_auiManager;
    wxMenu* m_fileMenu;
    wxMenu* m_editMenu = nullptr;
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
    // The performance model; released in the destructor once the timers and
    // the decoder are gone.
    std::unique_ptr<Performance> m_performance;
    // Playing that model: the frame clock, the frame shown, decoding ahead,
    // the pace and the stream output (engine/PlaybackEngine.h); the timers
    // below only drive it. Made after the model, released before it.
    std::unique_ptr<PlaybackEngine> m_engine = std::make_unique<PlaybackEngine>(*m_performance);
    PrepareHint m_prepareHint;  // suggests Prepare for Performance for a slow clip
    std::unique_ptr<wxTimer> m_timer;
    wxFileHistory m_fileHistory;
    // The one-shot timer that wakes the clock when the engine says the next
    // frame is due, beside the 30 ms timer (EditorWindowAhead.cpp).
    std::unique_ptr<wxTimer> m_paceTimer;
    std::size_t m_overlayRedraws = 0;  // redraws of the overlay alone, asked by ticks

    // The narrowest the canvas is let become while side panes are docked
    // beside it (a wider window's panes are narrowed to keep it so).
    static constexpr int kMinCanvasWidth = 200;
    // The status bar's fields: the frame rate and messages, the Link
    // session, the stream's trouble.
    static constexpr int kStreamStatusField = 2;
    // Keyboard, remote control and output window (StageControls.h).
    std::unique_ptr<StageControls> m_stage;

private:
    // A control's event as the model's action (EditorWindowModel.cpp).
    void OnOptionChanged(wxCommandEvent& event);
    void OnNumberChanged(wxSpinEvent& event);
    void OnSliderMoved(wxCommandEvent& event);
    // The view's side of the model (PerformanceListener): shows its values.
    void TempoChanged(const std::string& text) override;
    void GlobalStoreChanged(void* store) override;
    void MediaStoreChanged(void* store) override;
    void SequenceChanged() override;
    void PlayingChanged(bool playing) override;
    void BeatCountChanged(int count) override;
    void FrameChanged(int frame) override;
    void FrameRangeChanged(int min, int max) override;
    void RangeChanged(int start, int end) override;
    void StreamChanged(bool on, int port) override;
    void EditOptionsChanged(const EditOptions& options) override;
    void OutputRequested(std::optional<bool> open) override;
    void FullScreenRequested(std::optional<bool> on) override;
    void StoresEdited() override;
    void EditMessage(const std::string& text) override;
    void OpenRequested(const std::wstring& path) override;
    void SwitchRequested() override;

    // Size and place of the window when neither maximised nor minimised: what
    // restoring returns to, and what the next start opens at.
    void TrackNormalGeometry();
    // False when nothing (usable) is remembered: a first start.
    bool ApplyRememberedGeometry();
    // A first start: as large as the panes' controls need, within the work
    // area of the screen the window is on, centred there.
    void FitFirstStart();
    void WriteNormalGeometry();
    // Narrows the left and right docks when they would leave the canvas less
    // than kMinCanvasWidth; true when it changed them.
    bool KeepCanvasUsable();

    // The frame just shown, in the video's frame layout, to the stream
    // while "Stream:" is ticked; the stream's state into the status bar.
    void SendToStream(const unsigned char* pixels);
    void ShowStreamStatus();

    // The engine's decoding ahead for the video at path, and its pace
    // after a tick into the pace timer.
    void StartAhead(const wchar_t* path);
    void LookAhead(bool frameChanged, bool paced);
    // The FrameCacheMB setting in bytes; nothing for the default.
    std::optional<std::size_t> BudgetSetting();
    void BuildMenuBar();
    // Edit: Undo, Redo and the shapes, each a command (EditorWindowEditing.cpp).
    void BuildEditMenu(wxMenuBar* menuBar);
    void OnEditCommand(wxCommandEvent& event);
    void OnUpdateUndoRedo(wxUpdateUIEvent& event);
    void BuildCanvasPane();
    void BuildControlPane();
    void BuildStatusBar();
    void BuildSidePanes();
    bool AllPanesShown();
    // After a failed open: timer stopped, canvas cleared, slider at 0..0,
    // the old media store saved and closed with its MEDIA branch emptied;
    // then reports the failure.
    void ForgetVideo(const wxString& failedPath);
    // Says why the file did not open, in the status bar and on standard
    // error.
    void ReportOpenFailure(const wxString& failedPath);
    // The window follows a clip just opened (or switched to): title,
    // recent list, slider, menus.
    void ShowOpenedClip(const wxString& path);
    // Opens the clip at path (the toolkit's name) beside the one playing:
    // switchWhenOpen for File > Open while playing, else File > Open Next.
    void OpenBeside(const wxString& path, bool switchWhenOpen);
    // After a tick: a switch the engine made, a next clip that opened or
    // did not.
    void FollowNextClip();

    void OnClose(wxCloseEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnPrepare(wxCommandEvent& event);
    void OnOpenNext(wxCommandEvent& event);
    void OnSwitchNext(wxCommandEvent& event);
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
    void OnKeysAndMouse(wxCommandEvent& event);
    // The tempo typed into the tempo field, taken on Enter as the command
    // "bpm"; anything the command refuses keeps the tempo and says why.
    void OnTempoEntered(wxCommandEvent& event);
    void OnTempoFocusLost(wxFocusEvent& event);
    // "Tamber", or "Tamber - clip" while a clip is open.
    void ShowClipInTitle(const wxString& path);

    // The model, for the window's glue (EditorWindowPlayback.cpp and the like).
    Performance& m_perf;
    wxRect m_normalRect;
    bool m_wasMaximised = false;
    bool m_placePending = true;
    // The title given at construction; the open clip's name follows it.
    wxString m_baseTitle;
    wxDialog* m_helpDialog = nullptr;

    wxDECLARE_EVENT_TABLE();
};
