// Analysis > Farneback: the motion view over the open clip, with a progress
// dialog whose Cancel button stops it on the frame last shown.
#include <algorithm>
#include <chrono>
#include <optional>

#include <wx/progdlg.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "EditorWindow.h"
#include "analysis/FarnebackAnalysis.h"
#include "analysis/TimeLeftEstimate.h"
#include "display/Canvas.h"
#include "movira.h"

namespace {

// A run yields to the event loop after every frame; whatever comes through
// there must not start a second run over the same video.
bool s_farnebackRunning = false;

// The longest the command waits for its dialog to be painted before the
// first flow (a display that never shows it must not hold the run up).
constexpr long kPaintWaitMs = 3000;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

wxString TimeLeftText(const std::optional<double>& seconds) {
    if (!seconds) return _("Time left: estimating...");
    const long total = static_cast<long>(*seconds + 0.5);
    return wxString::Format(_("Time left: about %ld:%02ld"), total / 60, total % 60);
}

wxString ProgressText(unsigned frame, unsigned frameCount, const std::optional<double>& left) {
    return wxString::Format(_("Frame %u of %u"), frame + 1, frameCount) + "\n" + TimeLeftText(left);
}

}  // namespace

void EditorWindow::OnFarneback(wxCommandEvent&) {
    void* const video = m_perf.GetVideoHandle();
    if (!video || s_farnebackRunning) return;
    const unsigned frameCount = qlGetFrameCount(video);
    if (frameCount == 0) return;
    s_farnebackRunning = true;
    struct Done {
        ~Done() { s_farnebackRunning = false; }
    } done;
    const wxString path = wxString(m_perf.VideoPath());
    const unsigned flowsInFlight = FarnebackAnalysis::DefaultFlowsInFlight();
    TimeLeftEstimate estimate(frameCount - 1, TimeLeftEstimate::MinFramesFor(flowsInFlight));

    // Frame 0 is never shown, so one frame needs no dialog. The dialog keeps
    // the other windows disabled while it lives (the window cannot be
    // closed meanwhile); it sits in the canvas's lower right corner so that
    // the picture stays in view. The time left is the run's own estimate:
    // the toolkit's counts whole seconds from the dialog's birth and reads
    // nonsense while the first, slow, frames come in.
    // Outlives the dialog, whose paint handler sets it.
    bool painted = false;
    std::optional<wxProgressDialog> progress;
    if (frameCount > 1) {
        progress.emplace(_("Farneback"), ProgressText(0, frameCount, std::nullopt),
                         static_cast<int>(frameCount - 1), this,
                         wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME);
        const wxRect canvas = m_canvas->GetScreenRect();
        const wxSize size = progress->GetSize();
        progress->Move(std::max(canvas.x, canvas.GetRight() - size.x),
                       std::max(canvas.y, canvas.GetBottom() - size.y));
        // The first flow keeps this thread busy for a while: without a paint
        // first, the dialog would stand there blank (showing what is behind
        // it) until the first frame is done.
        progress->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
            painted = true;
            event.Skip();
        });
        const wxLongLong until = wxGetLocalTimeMillis() + kPaintWaitMs;
        while (!painted && progress->IsShown() && wxGetLocalTimeMillis() < until) {
            progress->Update(0);
            if (!painted) wxMilliSleep(5);
        }
        progress->Update(0);
    }
    // Showing the dialog may have let events through.
    if (m_perf.GetVideoHandle() != video || wxString(m_perf.VideoPath()) != path) return;
    if (progress && progress->WasCancelled()) return;

    const auto videoGone = [&] {
        return m_perf.GetVideoHandle() != video || wxString(m_perf.VideoPath()) != path;
    };
    unsigned shown = 0;
    FarnebackAnalysis::Run(
        video,
        [this](int width, int height, const unsigned char* pixels, const unsigned char* clean,
               std::size_t byteCount) {
            // The vectors are for the editor: the output window and the
            // stream show the frame itself.
            m_canvas->ShowMarkedFrame(width, height, clean, pixels, byteCount);
            SendToStream(clean);
        },
        [&](unsigned frame, unsigned count) {
            shown = frame;
            estimate.Shown(frame, SteadySeconds());
            // The dialog takes a click on Cancel in its own update; during
            // wxSafeYield every window is disabled and the click is lost.
            const bool goOn =
                !progress || progress->Update(static_cast<int>(frame),
                                              ProgressText(frame, count, estimate.SecondsLeft()));
            wxSafeYield(nullptr, false);
            // Something let through by the yield may have closed the video
            // or opened another (even at the same address).
            return goOn && !(progress && progress->WasCancelled()) && !videoGone();
        },
        flowsInFlight,
        [&] {
            // While the next flow is computed elsewhere, the dialog repaints
            // and takes a click on Cancel, which then acts at once.
            if (progress) progress->Update(static_cast<int>(shown));
            if (videoGone()) return FarnebackAnalysis::Wait::kVideoGone;
            if (progress && progress->WasCancelled()) return FarnebackAnalysis::Wait::kStop;
            return FarnebackAnalysis::Wait::kGoOn;
        });
}
