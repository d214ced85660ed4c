// The window's side of decoding ahead and of frame pacing: starting the
// decoder for the open video, telling it after every tick which frames the
// curve and the stored keyframes will ask for, and setting the one-shot
// timer for the moment the next frame is due.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <wx/config.h>

#include "ClockSource.h"
#include "ConfigNumber.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FrameAhead.h"
#include "FrameClock.h"
#include "FramePacer.h"
#include "KeyframePosition.h"
#include "kestrine.h"
#include "movira.h"

namespace {

// How far along the curve frames are decoded ahead, and how finely it is
// sampled (at most this many frames are asked for).
constexpr double kLookAheadSeconds = 4.0;
constexpr double kSampleSeconds = 1.0 / 60.0;
constexpr std::size_t kMaxComing = 240;
// Frames after each stored keyframe kept at hand.
constexpr double kKeyframeSeconds = 0.5;
// The next frame change is looked for this far ahead, to this precision;
// past the horizon the 30 ms timer ticks as before.
constexpr double kPaceHorizonSeconds = 0.1;
constexpr double kPaceResolutionSeconds = 0.0002;
// No faster than a screen shows: a fast curve skips frames, as it always did.
constexpr double kMinChangeSeconds = 0.012;
// A due frame not decoded yet is looked for again this soon.
constexpr int kRetryMs = 5;
// The running averages of how late ticks come and how long drawing takes
// move by this share of each new measure; one beyond the cap (a stall) is
// taken as the cap.
constexpr double kAverageWeight = 1.0 / 8.0;
constexpr double kMeasureCapSeconds = 0.05;
const char* const kBudgetKey = "FrameCacheMB";
// Every megabyte count whose bytes a size_t holds.
constexpr long long kMaxBudgetMB = static_cast<long long>(SIZE_MAX >> 20);
// How often the budget is asked again while a clip is open: memory can run
// short within seconds of other programs' (or this one's) growth, and the
// answer costs a few small file reads.
constexpr auto kBudgetCheckInterval = std::chrono::seconds(1);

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
    FrameAhead::ReapRetired(false);
    m_nextWake.reset();
    m_nextChange.reset();
    m_changeSeconds = 0.0;  // another picture size draws in another time
    if (!m_perf.m_video) return;
    m_budgetSetting = BudgetSetting();
    m_budgetCheckedAt = std::chrono::steady_clock::now();
    m_ahead = FrameAhead::Start(path, m_perf.m_video, FrameAhead::Budget(m_budgetSetting));
}

void EditorWindow::LookAhead(const TickInputs& in, bool frameChanged, bool paced) {
    FrameAhead::ReapRetired(false);
    const double drawn = ClockSource::ClipTime();
    const auto average = [](double& into, double measure) {
        into += (std::clamp(measure, 0.0, kMeasureCapSeconds) - into) * kAverageWeight;
    };
    if (in.playing && paced && m_nextWake) average(m_wakeLate, in.clipTime - *m_nextWake);
    if (in.playing && frameChanged) average(m_changeSeconds, drawn - in.clipTime);
    m_nextChange.reset();
    // The file did not open a second time: the ticks decode on the window's
    // handle, as without decoding ahead.
    if (m_ahead && m_ahead->Failed()) m_ahead.reset();
    if (!m_ahead || !m_perf.m_video || in.frameCount == 0) return;
    const uint32_t n = in.frameCount;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_budgetCheckedAt >= kBudgetCheckInterval) {
        m_budgetCheckedAt = now;
        m_ahead->SetBudget(FrameAhead::Budget(m_budgetSetting));
    }

    std::vector<uint32_t> coming;
    std::optional<uint32_t> due;
    void* store = m_perf.m_globalStore.get();  // the tick has just opened it, if it can be
    if (in.playing && store) {
        const ClockMembers members = m_perf.Clock();
        const FramePacer::DueAt dueAt = [&](double t) -> std::optional<uint32_t> {
            return FrameClock::FrameAt(
                tbGetCurrentPos(store, FrameClock::PlayingPhase(in, members, t)), n);
        };
        due = dueAt(in.clipTime);
        if (frameChanged) m_lastChangeTime = in.clipTime;
        // First the frames the next ticks will show, for the decoder to
        // have them ready for showing (a fast curve passes over the frames
        // between them, which are never shown, and a tick shows the frame
        // due when it comes, after this one's drawing and its timer's
        // lateness); then, from the last of them on, the curve over the
        // coming seconds.
        FramePacer::Ticks ticks;
        ticks.lastChange =
            m_lastChangeTime <= in.clipTime ? m_lastChangeTime : in.clipTime - kMinChangeSeconds;
        ticks.spacing = kMinChangeSeconds;
        ticks.earliest = drawn;
        ticks.drawing = m_changeSeconds;
        ticks.late = m_wakeLate;
        const std::vector<FramePacer::Change> shown =
            FramePacer::NextShown(dueAt, in.clipTime, ticks, kPaceHorizonSeconds,
                                  kPaceResolutionSeconds, FrameAhead::kPresentAhead - 1);
        coming.push_back(*due);
        for (const FramePacer::Change& c : shown) coming.push_back(c.frame);
        const double until = shown.empty() ? in.clipTime : shown.back().at;
        const std::vector<uint32_t> later =
            FramePacer::Coming(dueAt, until, kLookAheadSeconds - (until - in.clipTime),
                               kSampleSeconds, kMaxComing);
        coming.insert(coming.end(), later.begin(), later.end());

        // The next frame change is the first of those.
        std::optional<double> wake;
        if (m_ahead->ShownFrame() != *due) {
            wake = in.clipTime + kRetryMs / 1000.0;
        } else if (!shown.empty()) {
            wake = shown.front().at;
            m_nextChange = shown.front();
        }
        m_nextWake = wake;
        // Only beside the running 30 ms timer: with it stopped, the clock
        // is driven by hand.
        if (wake && m_timer && m_timer->IsRunning()) {
            if (!m_paceTimer) m_paceTimer = std::make_unique<wxTimer>(this, wxID_ANY);
            // Counted from now, not from the tick's start: drawing the
            // frame took part of the wait already.
            m_paceTimer->StartOnce(FramePacer::DelayMs(ClockSource::ClipTime(), *wake));
            // The 30 ms timer stands in for when no wake is known: while
            // the pace timer wakes the ticks it is put back, rather than
            // tick in between with a frame no tick foresaw (on a fast
            // curve every tick changes the frame).
            m_timer->Start(-1, wxTIMER_CONTINUOUS);
        }
    } else if (!in.playing) {
        due = static_cast<uint32_t>(std::max(in.sliderValue, 0));
        coming.push_back(*due);
        m_nextWake.reset();
    }

    // Where a performer jumps: the media store's keyframes, and a little
    // after each.
    std::vector<uint32_t> around;
    const uint32_t after =
        std::max<uint32_t>(1, static_cast<uint32_t>(m_perf.m_video.frameRate() * kKeyframeSeconds));
    const int keyframes = m_perf.m_mediaStore ? tbGetKeyFrameCount(m_perf.m_mediaStore.get()) : 0;
    for (int i = 0; i < keyframes; ++i) {
        double position = 0.0;
        if (!tbGetKeyFramePosition(m_perf.m_mediaStore.get(), i, &position)) continue;
        const uint32_t first = KeyframeFrame(position, n);
        for (uint32_t k = 0; k < after && first + k < n; ++k) around.push_back(first + k);
    }
    m_ahead->Want(coming, around);
}
