// Analysis > Farneback: the motion view over the open clip, with a progress
// dialog whose Cancel button stops it on the frame last shown.
#include <algorithm>
#include <optional>

#include <wx/progdlg.h>
#include <wx/utils.h>

#include "EditorWindow.h"
#include "analysis/FarnebackAnalysis.h"
#include "display/Canvas.h"
#include "movira.h"

namespace {

// A run yields to the event loop after every frame; whatever comes through
// there must not start a second run over the same video.
bool s_farnebackRunning = false;

wxString FrameText(unsigned frame, unsigned frameCount) {
    return wxString::Format(_("Frame %u of %u"), frame + 1, frameCount);
}

}  // namespace

void EditorWindow::OnFarneback(wxCommandEvent&) {
    void* const video = m_video;
    if (!video || s_farnebackRunning) return;
    const unsigned frameCount = qlGetFrameCount(video);
    if (frameCount == 0) return;
    s_farnebackRunning = true;
    struct Done {
        ~Done() { s_farnebackRunning = false; }
    } done;
    const wxString path = m_videoFileName.GetFullPath();

    // Frame 0 is never shown, so one frame needs no dialog. The dialog keeps
    // the other windows disabled while it lives (the window cannot be
    // closed meanwhile); it sits in the canvas's lower right corner so that
    // the picture stays in view.
    std::optional<wxProgressDialog> progress;
    if (frameCount > 1) {
        progress.emplace(_("Farneback"), FrameText(1, frameCount), static_cast<int>(frameCount - 1),
                         this,
                         wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                             wxPD_REMAINING_TIME);
        const wxRect canvas = m_canvas->GetScreenRect();
        const wxSize size = progress->GetSize();
        progress->Move(std::max(canvas.x, canvas.GetRight() - size.x),
                       std::max(canvas.y, canvas.GetBottom() - size.y));
    }
    // Showing the dialog may have let events through.
    if (m_video != video) return;

    FarnebackAnalysis::Run(
        video,
        [this](int width, int height, const unsigned char* pixels, std::size_t byteCount) {
            m_canvas->ShowFrame(width, height, pixels, byteCount);
        },
        [&](unsigned frame, unsigned count) {
            // The dialog takes a click on Cancel in its own update; during
            // wxSafeYield every window is disabled and the click is lost.
            const bool goOn =
                !progress || progress->Update(static_cast<int>(frame), FrameText(frame, count));
            wxSafeYield(nullptr, false);
            // Something let through by the yield may have closed the video
            // or opened another (even at the same address).
            return goOn && !(progress && progress->WasCancelled()) && m_video == video &&
                   m_videoFileName.GetFullPath() == path;
        });
}
