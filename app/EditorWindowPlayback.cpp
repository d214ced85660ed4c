// The frame clock, the tapped tempo and the stream output of the main
// window: thin glue between the controls and the toolkit-free playback
// engine, StreamOutput and performance model.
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
#include "FrameClock.h"
#include "StreamOutput.h"
#include "display/Canvas.h"
#include "kestrine.h"
#include "movira.h"

namespace {

// True while a tick runs. A modal box opened inside a tick (a toolkit
// assert, the fatal OpenGL error) runs its own event loop, in which this
// timer keeps firing; a nested tick would open the same box again, and
// again every 30 ms.
bool s_ticking = false;

// The play cursor alone is redrawn at most this often (the timer's own
// interval). The ticks between frame changes (the 30 ms timer beside the
// pace timer, the short retries while a frame is on its way) would
// otherwise draw the whole canvas again each time for a cursor that has
// hardly moved, and drawing is most of a tick's cost.
constexpr uint32_t kOverlayRedrawMs = 30;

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

    // Whatever the controls were set to since the last tick counts now.
    MirrorControls();
    void* const video = m_perf.m_video.get();
    const EngineNow now{ClockSource::TickMs(), ClockSource::ClipTime()};
    const double cursorBefore = m_perf.m_position;
    const TickResult result = m_engine->Tick(now);
    const TickInputs& in = m_engine->LastInputs();
    const std::optional<FramePacer::Change>& nextChange = m_engine->NextChange();
    // A frame change due sooner than the next cursor redraw draws the
    // cursor anyway; drawing it now would only hold that change up.
    const bool changeSoon =
        in.playing && nextChange && nextChange->at - in.clipTime < kOverlayRedrawMs / 1000.0;
    if (!result.showFrame && m_perf.m_position != cursorBefore && !changeSoon &&
        in.nowMs - m_lastDrawMs >= kOverlayRedrawMs) {
        // The frame holds but the play cursor moved: redraw the overlay.
        m_canvas->Refresh(false);
        m_lastDrawMs = in.nowMs;
        ++m_overlayRedraws;
    }
    if (result.showFrame) {
        m_lastDrawMs = in.nowMs;
        // The engine has shown the frame: decoded ahead, or on the video's
        // own handle (which carries its pixel aspect to the canvas).
        const unsigned char* pixels = m_engine->ShownPixels();
        if (m_engine->Ahead())
            m_canvas->ShowFrame(static_cast<int>(qlGetWidth(video)),
                                static_cast<int>(qlGetHeight(video)), pixels,
                                qlGetFrameByteSize(video));
        else
            m_canvas->ShowVideoFrame(video);
        SendToStream(pixels);
    }
    LookAhead(result.showFrame, m_paceTimer && &event.GetTimer() == m_paceTimer.get());
    // Into this window's status bar, whatever window is on top.
    if (result.fpsLine) wxLogStatus(this, "%s", *result.fpsLine);
}

void EditorWindow::SendToStream(const unsigned char* pixels) {
    void* const video = m_perf.m_video.get();
    if (!video || !m_streamCheck->GetValue()) return;
    StreamOutput::Process().Send(m_perf.m_encoder, m_perf.Port(), qlGetWidth(video),
                                 qlGetHeight(video), pixels, qlGetFrameByteSize(video),
                                 PixelAspectOf(video));
    ShowStreamStatus();
}

void EditorWindow::ShowStreamStatus() {
    // Set only when it changes: a stream that cannot be sent says so once,
    // not at every frame it retries.
    const std::optional<std::string> line = StreamOutput::Process().TakeStatusChange();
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
    const bool ticked = m_streamCheck->GetValue();
    // The port cannot change under a running stream; the next frame change
    // makes the encoder.
    m_portSpin->Enable(!ticked);
    m_perf.StreamToggled(ticked);
    ShowStreamStatus();
}
