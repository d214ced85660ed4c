// The frame clock, the tapped tempo and the stream output of the main
// window: thin glue between the controls and the toolkit-free playback
// engine and performance model.
#include <optional>

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "ClockSource.h"
#include "Commands.h"
#include "EditorWindow.h"
#include "display/Canvas.h"
#include "movira.h"

namespace {

// True while a tick runs. A modal box opened inside a tick (a toolkit
// assert, the fatal OpenGL error) runs its own event loop, in which this
// timer keeps firing; a nested tick would open the same box again, and
// again every 30 ms.
bool s_ticking = false;

// X time (milliseconds) of the last press counted as a tap; 0 = none.
long s_lastTapPressTime = 0;

class TickGuard {
public:
    TickGuard() { s_ticking = true; }
    ~TickGuard() { s_ticking = false; }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;
};

}  // namespace

void EditorWindow::OnTimer(wxTimerEvent& event) {
    if (s_ticking) return;
    const TickGuard guard;

    const EngineTick result = m_engine->Tick({ClockSource::TickMs(), ClockSource::ClipTime()});
    // Read after the tick: it may have switched to the next clip.
    void* const video = m_perf.GetVideoHandle();
    if (result.redrawCursor) {
        m_canvas->Refresh(false);
        ++m_overlayRedraws;
    }
    if (result.showFrame) {
        // The engine has shown the frame: decoded ahead, or on the video's
        // own handle (which carries its pixel aspect to the canvas).
        // A HAP frame is drawn from its texture: the one decoded ahead
        // needs no bitmap here.
        std::size_t compactBytes = 0;
        FrameAhead::Pixels compact = m_engine->ShownCompact(compactBytes);
        if (compact) {
            const unsigned char* pixels =
                Canvas::DrawsTextures() ? m_engine->ShownPixelsIfMade() : m_engine->ShownPixels();
            m_canvas->ShowCompactFrame(video, std::move(compact), compactBytes, pixels);
        } else {
            const unsigned char* pixels = m_engine->ShownPixels();
            m_canvas->ShowVideoFrameAt(video, result.frame, m_engine->Ahead() ? pixels : nullptr);
        }
    }
    // The stream's bitmap of a HAP frame is made off this thread: sent at
    // the tick that finds it made.
    if (m_perf.IsStreaming() && m_engine->SendShownToStream(result.showFrame)) ShowStreamStatus();
    LookAhead(result.showFrame, m_paceTimer && &event.GetTimer() == m_paceTimer.get());
    FollowNextClip();
    // Into this window's status bar, whatever window is on top.
    if (result.fpsLine) wxLogStatus(this, "%s", *result.fpsLine);
    if (m_prepareHint.Tick(m_engine->LastInputs().playing, m_engine->LateFrames()))
        SetStatusText(_("Frames came late: this clip decodes slower than it plays. "
                        "File > Prepare for Performance... writes a copy that keeps up."),
                      0);
}

void EditorWindow::SendToStream(const unsigned char* pixels) {
    if (!m_perf.IsStreaming()) return;
    m_engine->SendToStream(pixels);
    ShowStreamStatus();
}

void EditorWindow::ShowStreamStatus() {
    // Set only when it changes: a stream that cannot be sent says so once,
    // not at every frame it retries.
    const std::optional<std::string> line = m_engine->Stream().TakeStatusChange();
    wxStatusBar* bar = GetStatusBar();
    if (line && bar) bar->SetStatusText(wxString::FromUTF8(*line), kStreamStatusField);
}

void EditorWindow::OnBeatTap(wxMouseEvent& event) {
    // GTK reports the third press of a fast run (its triple click) a second
    // time, as one more left-button press with the same X time. One
    // physical press is one tap: the echo is not counted. (Events made by a
    // program carry no time, 0, and always count.)
    const long pressTime = event.GetTimestamp();
    const bool echo = pressTime != 0 && pressTime == s_lastTapPressTime;
    if (pressTime != 0) s_lastTapPressTime = pressTime;
    if (!echo) RunCommand(CommandId::Tap, m_perf, ClockSource::ClipTime());
    // The button still takes the press.
    event.Skip();
}

void EditorWindow::OnClearBeat(wxCommandEvent&) { RunCommand(CommandId::ClearBeat, m_perf); }

void EditorWindow::OnStreamToggle(wxCommandEvent&) {
    // The engine hears the model (and makes the encoder at the next frame
    // change); the window shows it.
    m_perf.SetStream(m_streamCheck->GetValue(), std::nullopt);
    // Unchanged (the model's value already): the check box shows it again.
    m_streamCheck->SetValue(m_perf.IsStreaming());
}
