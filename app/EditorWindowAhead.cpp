// The window's side of decoding ahead and of frame pacing, both done by the
// playback engine: the frame memory setting, and the one-shot timer set for
// the moment the engine says the next frame is due.
#include <cstdint>
#include <cstddef>
#include <optional>

#include <wx/config.h>

#include "ClockSource.h"
#include "ConfigNumber.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FramePacer.h"

namespace {

const char* const kBudgetKey = "FrameCacheMB";
// Every megabyte count whose bytes a size_t holds.
constexpr long long kMaxBudgetMB = static_cast<long long>(SIZE_MAX >> 20);

}  // namespace

std::optional<std::size_t> EditorWindow::BudgetSetting() {
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    if (!config) return std::nullopt;
    const std::optional<long long> megabytes = ReadNumberSetting(
        *config, kBudgetKey, 0, kMaxBudgetMB, "the default (a quarter of the memory there is)");
    if (!megabytes) return std::nullopt;
    return static_cast<std::size_t>(*megabytes) << 20;
}

void EditorWindow::StartAhead(const wchar_t* path) {
    m_engine->StartAhead(path, m_perf.GetVideoHandle() ? BudgetSetting() : std::nullopt);
}

void EditorWindow::LookAhead(bool frameChanged, bool paced) {
    const std::optional<double> wake =
        m_engine->LookAhead(ClockSource::ClipTime(), frameChanged, paced);
    // Only beside the running 30 ms timer: with it stopped, the clock is
    // driven by hand.
    if (!wake || !m_timer || !m_timer->IsRunning()) return;
    if (!m_paceTimer) m_paceTimer = std::make_unique<wxTimer>(this, wxID_ANY);
    // Counted from now, not from the tick's start: drawing the frame took
    // part of the wait already.
    m_paceTimer->StartOnce(FramePacer::DelayMs(ClockSource::ClipTime(), *wake));
    // The 30 ms timer stands in for when no wake is known: while the pace
    // timer wakes the ticks it is put back, rather than tick in between
    // with a frame no tick foresaw (on a fast curve every tick changes the
    // frame).
    m_timer->Start(-1, wxTIMER_CONTINUOUS);
}
