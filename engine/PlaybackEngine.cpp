#include "PlaybackEngine.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <optional>
#include <vector>

#include "KeyframePosition.h"
#include "Performance.h"
#include "PixelAspect.h"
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
constexpr double kRetrySeconds = 0.005;
// The running averages of how late ticks come and how long drawing takes
// move by this share of each new measure; one beyond the cap (a stall) is
// taken as the cap.
constexpr double kAverageWeight = 1.0 / 8.0;
constexpr double kMeasureCapSeconds = 0.05;
// The play cursor alone is redrawn at most this often (the timer's own
// interval). The ticks between frame changes (the 30 ms timer beside the
// pace timer, the short retries while a frame is on its way) would
// otherwise draw the whole canvas again each time for a cursor that has
// hardly moved, and drawing is most of a tick's cost.
constexpr uint32_t kCursorRedrawMs = 30;
// How often the budget is asked again while a clip is open: memory can run
// short within seconds of other programs' (or this one's) growth, and the
// answer costs a few small file reads.
constexpr auto kBudgetCheckInterval = std::chrono::seconds(1);

}  // namespace

PlaybackEngine::PlaybackEngine(Performance& model) : m_model(model) { m_model.AddListener(this); }

PlaybackEngine::~PlaybackEngine() {
    m_model.RemoveListener(this);
    m_ahead.reset();
    m_encoder.reset();
}

void PlaybackEngine::StartAhead(const wchar_t* path, std::optional<std::size_t> budgetSetting) {
    FrameAhead::ReapRetired(false);
    m_ahead.reset();
    m_nextWake.reset();
    m_nextChange.reset();
    m_changeSeconds = 0.0;  // another picture size draws in another time
    if (!m_model.Video()) return;
    m_budgetSetting = budgetSetting;
    m_budgetCheckedAt = std::chrono::steady_clock::now();
    m_ahead = FrameAhead::Start(path, m_model.Video(), FrameAhead::Budget(m_budgetSetting));
}

TickInputs PlaybackEngine::Inputs(const EngineNow& now) {
    TickInputs in;
    in.nowMs = now.tickMs;
    void* const video = m_model.GetVideoHandle();
    in.hasVideo = video != nullptr;
    if (!video) return in;
    in.frameCount = qlGetFrameCount(video);
    in.playing = m_model.IsPlaying();
    if (in.playing) {
        in.frameRate = qlGetFrameRate(video);
        in.clipTime = now.clipTime;
        in.beatCount = m_model.BeatCount();
        in.position = [this](double phase) -> std::optional<double> {
            void* store = m_model.GetGlobalStore();
            if (!store) return std::nullopt;
            return tbGetCurrentPos(store, phase);
        };
    } else {
        // GTK gives no slider an empty range: a one-frame video's slider
        // runs 0..1. Only frames the video has are shown, and its one frame
        // stands at position 0.
        const int lastFrame = static_cast<int>(
            std::min<unsigned>(in.frameCount > 0 ? in.frameCount - 1 : 0, INT_MAX));
        in.sliderValue = std::min(m_model.Frame(), lastFrame);
        in.sliderMax = std::min(m_model.FrameMax(), lastFrame);
    }
    return in;
}

EngineTick PlaybackEngine::Tick(const EngineNow& now) {
    m_in = Inputs(now);
    // Frames come decoded ahead; without that, the tick decodes them itself.
    if (m_ahead) m_in.pick = [this](uint32_t due) { return m_ahead->Pick(due); };
    ClockState clock = m_model.Clock();
    const double cursorBefore = clock.position;
    EngineTick result;
    static_cast<TickResult&>(result) = m_clock.Tick(m_in, clock);
    m_model.MoveCursor(clock.position);
    if (result.showFrame) {
        if (m_ahead)
            m_ahead->ShowPicked();
        else
            qlSetPositionFrame(m_model.GetVideoHandle(), result.frame);
        m_lastDrawMs = now.tickMs;
        return result;
    }
    // A frame change due sooner than the next cursor redraw draws the
    // cursor anyway; drawing it now would only hold that change up.
    const bool changeSoon = m_in.playing && m_nextChange &&
                            m_nextChange->at - m_in.clipTime < kCursorRedrawMs / 1000.0;
    if (clock.position != cursorBefore && !changeSoon &&
        now.tickMs - m_lastDrawMs >= kCursorRedrawMs) {
        result.redrawCursor = true;
        m_lastDrawMs = now.tickMs;
    }
    return result;
}

const unsigned char* PlaybackEngine::ShownPixels() const {
    if (m_ahead) return m_ahead->ShownPixels();
    void* const video = m_model.GetVideoHandle();
    return video ? qlGetFrame(video) : nullptr;
}

TickInputs PlaybackEngine::OpenStoreInputs(void* store) const {
    TickInputs in = m_in;
    in.pick = nullptr;
    in.position = [store](double phase) -> std::optional<double> {
        return tbGetCurrentPos(store, phase);
    };
    return in;
}

std::optional<uint32_t> PlaybackEngine::FrameDueAt(double t) const {
    void* store = m_model.GlobalStoreIfOpen();
    if (!m_in.playing || !store) return std::nullopt;
    const std::optional<FrameClock::Due> due =
        FrameClock::DueAt(OpenStoreInputs(store), m_model.Clock(), t);
    if (!due) return std::nullopt;
    return due->frame;
}

std::optional<double> PlaybackEngine::LookAhead(double drawnAt, bool frameChanged, bool paced) {
    FrameAhead::ReapRetired(false);
    const TickInputs& in = m_in;
    const auto average = [](double& into, double measure) {
        into += (std::clamp(measure, 0.0, kMeasureCapSeconds) - into) * kAverageWeight;
    };
    if (in.playing && paced && m_nextWake) average(m_wakeLate, in.clipTime - *m_nextWake);
    if (in.playing && frameChanged) average(m_changeSeconds, drawnAt - in.clipTime);
    m_nextChange.reset();
    // The file did not open a second time: the ticks decode on the model's
    // handle, as without decoding ahead.
    if (m_ahead && m_ahead->Failed()) m_ahead.reset();
    if (!m_ahead || !m_model.Video() || in.frameCount == 0) return std::nullopt;
    const uint32_t n = in.frameCount;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_budgetCheckedAt >= kBudgetCheckInterval) {
        m_budgetCheckedAt = now;
        m_ahead->SetBudget(FrameAhead::Budget(m_budgetSetting));
    }

    std::vector<uint32_t> coming;
    std::optional<double> wake;
    void* store = m_model.GlobalStoreIfOpen();  // the tick has just opened it, if it can be
    if (in.playing && store) {
        const TickInputs mapped = OpenStoreInputs(store);
        const FramePacer::DueAt dueAt = [&](double t) -> std::optional<uint32_t> {
            const std::optional<FrameClock::Due> due =
                FrameClock::DueAt(mapped, m_model.Clock(), t);
            if (!due) return std::nullopt;
            return due->frame;
        };
        // Never empty: the clip has frames and the open store maps every phase.
        const uint32_t due = *dueAt(in.clipTime);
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
        ticks.earliest = drawnAt;
        ticks.drawing = m_changeSeconds;
        ticks.late = m_wakeLate;
        const std::vector<FramePacer::Change> shown =
            FramePacer::NextShown(dueAt, in.clipTime, ticks, kPaceHorizonSeconds,
                                  kPaceResolutionSeconds, FrameAhead::kPresentAhead - 1);
        coming.push_back(due);
        for (const FramePacer::Change& c : shown) coming.push_back(c.frame);
        const double until = shown.empty() ? in.clipTime : shown.back().at;
        const std::vector<uint32_t> later =
            FramePacer::Coming(dueAt, until, kLookAheadSeconds - (until - in.clipTime),
                               kSampleSeconds, kMaxComing);
        coming.insert(coming.end(), later.begin(), later.end());

        // The next frame change is the first of those.
        if (m_ahead->ShownFrame() != due) {
            wake = in.clipTime + kRetrySeconds;
        } else if (!shown.empty()) {
            wake = shown.front().at;
            m_nextChange = shown.front();
        }
        m_nextWake = wake;
    } else if (!in.playing) {
        coming.push_back(static_cast<uint32_t>(std::max(in.sliderValue, 0)));
        m_nextWake.reset();
    }

    // Where a performer jumps: the media store's keyframes, and a little
    // after each.
    std::vector<uint32_t> around;
    const uint32_t after = std::max<uint32_t>(
        1, static_cast<uint32_t>(m_model.Video().frameRate() * kKeyframeSeconds));
    void* const media = m_model.MediaStoreIfOpen();
    const int keyframes = media ? tbGetKeyFrameCount(media) : 0;
    for (int i = 0; i < keyframes; ++i) {
        double position = 0.0;
        if (!tbGetKeyFramePosition(media, i, &position)) continue;
        const uint32_t first = KeyframeFrame(position, n);
        for (uint32_t k = 0; k < after && first + k < n; ++k) around.push_back(first + k);
    }
    m_ahead->Want(coming, around);
    return wake;
}

void PlaybackEngine::StreamChanged(bool on, int /*port*/) {
    // Another port while on: the next frame sent makes the encoder for it.
    StreamOutput::StreamToggled(on, m_encoder);
    if (!on) m_stream.Stopped();
}

bool PlaybackEngine::SendToStream(const unsigned char* pixels) {
    void* const video = m_model.GetVideoHandle();
    if (!video) return false;
    return m_stream.Send(m_encoder, m_model.Port(), qlGetWidth(video), qlGetHeight(video), pixels,
                         qlGetFrameByteSize(video), PixelAspectOf(video));
}
