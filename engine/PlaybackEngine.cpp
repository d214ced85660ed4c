#include "PlaybackEngine.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "FrameAheadShared.h"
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
// The thread that opens the next clip gives way to the GUI thread (the
// decoder threads it starts inherit this, as the decode-ahead worker's do).
constexpr int kOpenNiceness = 5;

}  // namespace

// A next clip being opened: its thread fills in video and done.
struct PlaybackEngine::Opening {
    std::wstring path;
    std::thread thread;
    std::mutex mutex;
    bool done = false;
    movira::Video video;

    bool Done() {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

struct PlaybackEngine::NextClip {
    std::wstring path;
    movira::Video video;
    std::unique_ptr<FrameAhead> ahead;
};

PlaybackEngine::PlaybackEngine(Performance& model) : m_model(model) { m_model.AddListener(this); }

PlaybackEngine::~PlaybackEngine() {
    m_model.RemoveListener(this);
    m_ahead.reset();
    m_next.reset();
    m_retired.reset();
    if (m_opening) m_givenUp.push_back(std::move(m_opening));
    for (const std::unique_ptr<Opening>& o : m_givenUp) o->thread.join();
    m_encoder.reset();
}

std::size_t PlaybackEngine::SharedBudget() const {
    const std::size_t whole = FrameAhead::Budget(m_budgetSetting);
    return m_next && m_next->ahead ? whole / 2 : whole;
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
    m_ahead = FrameAhead::Start(path, m_model.Video(), SharedBudget());
}

void PlaybackEngine::OpenNext(const std::wstring& path, bool switchWhenOpen) {
    const bool hadDecoder = m_next && m_next->ahead;
    m_next.reset();
    if (m_opening) m_givenUp.push_back(std::move(m_opening));
    if (m_ahead && hadDecoder) m_ahead->SetBudget(SharedBudget());
    m_nextPath = path;
    m_switchWanted = switchWhenOpen;
    m_switchWaitFrom.reset();
    auto opening = std::make_unique<Opening>();
    opening->path = path;
    Opening* const o = opening.get();
    opening->thread = std::thread([o] {
        frameahead::LowerThisThread(kOpenNiceness);
        movira::Video video = movira::Video::open(o->path.c_str());
        std::lock_guard<std::mutex> lock(o->mutex);
        o->video = std::move(video);
        o->done = true;
    });
    m_opening = std::move(opening);
}

bool PlaybackEngine::SwitchToNext() {
    if (!m_opening && !m_next) return false;
    m_switchWanted = true;
    m_switchWaitFrom.reset();
    return true;
}

PlaybackEngine::NextState PlaybackEngine::Next() const {
    if (m_opening) return NextState::Opening;
    return m_next ? NextState::Open : NextState::None;
}

FrameAhead* PlaybackEngine::NextAhead() const { return m_next ? m_next->ahead.get() : nullptr; }

void PlaybackEngine::PollNext() {
    for (auto it = m_givenUp.begin(); it != m_givenUp.end();) {
        if ((*it)->Done()) {
            (*it)->thread.join();
            it = m_givenUp.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_opening || !m_opening->Done()) return;
    m_opening->thread.join();
    std::unique_ptr<Opening> opened = std::move(m_opening);
    if (!opened->video) {
        // Nothing changes: the open clip plays on.
        m_openFailed = opened->path;
        m_nextPath.clear();
        m_switchWanted = false;
        return;
    }
    m_next = std::make_unique<NextClip>();
    m_next->path = opened->path;
    m_next->video = std::move(opened->video);
    // Decoded ahead beside the open clip, each in half the budget; without
    // a decoder of its own the ticks decode it on its handle.
    m_next->ahead = FrameAhead::Start(m_next->path.c_str(), m_next->video,
                                      FrameAhead::Budget(m_budgetSetting) / 2);
    if (m_ahead) m_ahead->SetBudget(SharedBudget());
}

bool PlaybackEngine::SwitchesAt(const EngineNow& now) {
    if (!m_switchWanted || !m_next) return false;
    if (!m_model.Video() || !m_model.IsPlaying()) return true;
    const TickInputs old = Inputs(now);
    const std::optional<FrameClock::Due> due =
        FrameClock::DueAt(old, m_model.Clock(), now.clipTime);
    // Without a store the picture holds: no frame change will come.
    if (!due) return true;
    if (due->frame == m_clock.LastFrame()) return false;
    FrameAhead* const ahead = m_next->ahead.get();
    if (!ahead || ahead->Failed()) return true;
    TickInputs next = old;
    next.frameCount = m_next->video.frameCount();
    next.frameRate = m_next->video.frameRate();
    const std::optional<FrameClock::Due> nextDue =
        FrameClock::DueAt(next, m_model.Clock(), now.clipTime);
    if (!nextDue || ahead->IsReady(nextDue->frame)) return true;
    // A frame change with the frame it would land on not decoded yet: the
    // old clip goes on for a while rather than show a stand-in.
    if (!m_switchWaitFrom || now.clipTime < *m_switchWaitFrom) m_switchWaitFrom = now.clipTime;
    return now.clipTime - *m_switchWaitFrom >= kSwitchWaitSeconds;
}

void PlaybackEngine::SwitchNow() {
    // The old clip and its decoder go once the tick has drawn (Retire).
    m_retired = std::make_unique<NextClip>();
    m_retired->ahead = std::move(m_ahead);
    m_switched = m_next->path;
    m_ahead = std::move(m_next->ahead);
    m_retired->video = m_model.AdoptVideo(std::move(m_next->video), m_next->path);
    m_next.reset();
    m_nextPath.clear();
    m_switchWanted = false;
    m_switchWaitFrom.reset();
    m_showSwitched = true;
    m_mediaStoreToFollow = true;
    m_nextWake.reset();
    m_nextChange.reset();
    m_changeSeconds = 0.0;
}

void PlaybackEngine::Retire() {
    if (m_mediaStoreToFollow) {
        m_mediaStoreToFollow = false;
        m_model.GetMediaStore();  // the old clip's store is saved first
    }
    if (!m_retired) return;
    FrameAhead::ReleaseLater(std::move(m_retired->ahead), std::move(m_retired->video));
    m_retired.reset();
    // The one decoder left has the whole budget again.
    if (m_ahead) m_ahead->SetBudget(SharedBudget());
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
    PollNext();
    if (SwitchesAt(now)) SwitchNow();
    m_in = Inputs(now);
    // Frames come decoded ahead; without that, the tick decodes them itself.
    if (m_ahead)
        m_in.pick = [this](uint32_t due) {
            const uint32_t picked = m_ahead->Pick(due);
            if (m_in.playing && picked != due) ++m_lateFrames;
            return picked;
        };
    ClockState clock = m_model.Clock();
    const double cursorBefore = clock.position;
    EngineTick result;
    static_cast<TickResult&>(result) = m_clock.Tick(m_in, clock);
    m_model.MoveCursor(clock.position);
    // The new clip's frame is shown even where its number is the old one's.
    if (std::exchange(m_showSwitched, false) && m_in.hasVideo && !result.showFrame) {
        result.showFrame = true;
        result.frame = m_clock.LastFrame();
        if (m_ahead) m_ahead->Pick(result.frame);
    }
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
    const bool changeSoon =
        m_in.playing && m_nextChange && m_nextChange->at - m_in.clipTime < kCursorRedrawMs / 1000.0;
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

const unsigned char* PlaybackEngine::ShownPixelsIfMade() const {
    if (m_ahead) return m_ahead->ShownPixelsIfMade();
    return ShownPixels();
}

FrameAhead::Pixels PlaybackEngine::ShownCompact(std::size_t& bytes) const {
    bytes = 0;
    if (!m_ahead || !m_ahead->ShownCompact()) return nullptr;
    bytes = m_ahead->CompactBytes();
    return m_ahead->ShownCompact();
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
    Retire();
    PollNext();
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
    if (m_next && m_next->ahead && m_next->ahead->Failed()) m_next->ahead.reset();
    const auto now = std::chrono::steady_clock::now();
    if (now - m_budgetCheckedAt >= kBudgetCheckInterval) {
        m_budgetCheckedAt = now;
        const std::size_t budget = SharedBudget();
        if (m_ahead) m_ahead->SetBudget(budget);
        if (m_next && m_next->ahead) m_next->ahead->SetBudget(budget);
    }
    WantNext();
    if (!m_ahead || !m_model.Video() || in.frameCount == 0) return std::nullopt;
    const uint32_t n = in.frameCount;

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
        const std::vector<uint32_t> later = FramePacer::Coming(
            dueAt, until, kLookAheadSeconds - (until - in.clipTime), kSampleSeconds, kMaxComing);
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

void PlaybackEngine::WantNext() {
    FrameAhead* const ahead = NextAhead();
    if (!ahead) return;
    const uint32_t n = m_next->video.frameCount();
    std::vector<uint32_t> coming;
    void* store = m_model.GlobalStoreIfOpen();
    if (m_in.playing && store && n > 0) {
        // Where the curve will be in the next clip over the coming seconds:
        // the frames a switch lands on.
        TickInputs mapped = OpenStoreInputs(store);
        mapped.frameCount = n;
        mapped.frameRate = m_next->video.frameRate();
        const FramePacer::DueAt dueAt = [&](double t) -> std::optional<uint32_t> {
            const std::optional<FrameClock::Due> due =
                FrameClock::DueAt(mapped, m_model.Clock(), t);
            if (!due) return std::nullopt;
            return due->frame;
        };
        coming =
            FramePacer::Coming(dueAt, m_in.clipTime, kLookAheadSeconds, kSampleSeconds, kMaxComing);
    } else {
        coming.push_back(0);  // a switch while stopped shows the first frame
    }
    ahead->Want(coming, {});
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

bool PlaybackEngine::SendShownToStream(bool shownNow) {
    m_streamOwed = m_streamOwed || shownNow;
    if (!m_streamOwed) return false;
    const unsigned char* pixels = ShownPixelsIfMade();
    if (!pixels) return false;
    m_streamOwed = false;
    SendToStream(pixels);
    return true;
}
