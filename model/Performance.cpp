/*
 * Keeps the state of a performance (clip, stores, beat clock, frame, marks, stream and edit
 * options) and tells the listeners when it changes. Setters such as SetFrame and SetStream limit
 * the value, return if nothing changed, store it and then tell, so a control that answers by
 * setting the same value starts no loop. The stores open when first asked for, and the media store
 * is swapped when the clip's path calls for another file. Tempo changes act on the beat clock, and
 * their text goes out through SayTempo. Requests about the output, full screen and clips are
 * passed on with nothing kept.
 */
#include "Performance.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Commands.h"
#include "KeyframePosition.h"
#include "WideUtf8.h"
#include "kestrine.h"
#include "movira.h"

namespace {

const wchar_t* const kGlobalStorePath = L"GLOBAL.xml";
constexpr double kGlobalStoreFrameRate = 25.0;
constexpr int kNameLength = 50;  // wide characters, terminator included

// The value within the range the command table gives the command's argument:
// callers that do not come through the table (the controls, the tempo
// session) get the same limits as those that do.
template <typename T>
T WithinCommandRange(T value, CommandId id, std::size_t argument) {
    // The limits come from the command's table entry; a bpm of 1200 becomes 999. NaN would pass
    // through std::clamp, so FollowTempo tests for it first.
    const ArgumentSpec& spec = SpecOf(id).arguments.at(argument);
    return std::clamp(value, static_cast<T>(spec.min), static_cast<T>(spec.max));
}

// The current folder in the libraries' wide form of file names; empty when
// it cannot be read.
std::wstring CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (!getcwd(buffer.data(), buffer.size())) return {};
    return tamber::wideFromPathBytes(buffer.data());
}

}  // namespace

void CopySequence(tbSequence* to, const tbSequence* from) {
    // One store for both (one file): the same buffer, nothing to copy.
    if (to != from) std::memcpy(to, from, sizeof(tbSequence));
}

// Works on the text alone: links are not followed and the file need not exist. From /a/b,
// ../c//./d.mp4 becomes /a/c/d.mp4.
std::wstring NormalPath(const std::wstring& path) {
    std::wstring whole = path;
    if (whole.empty() || whole[0] != L'/') whole = CurrentFolder() + L"/" + whole;
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find(L'/', start);
        if (end == std::wstring::npos) end = whole.size();
        const std::wstring part = whole.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring normal;
    for (const std::wstring& part : parts) normal += L"/" + part;
    return normal.empty() ? L"/" : normal;
}

// ext comes without its dot. /v/a.b.mp4 gives /v/a.b.xml; in /v.d/take the dot lies before the
// name, so .xml is appended.
std::wstring WithExtension(const std::wstring& path, const std::wstring& ext) {
    const std::size_t slash = path.rfind(L'/');
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(L'.');
    // A leading dot names a hidden file; it starts no extension.
    if (dot != std::wstring::npos && dot > nameStart) return path.substr(0, dot + 1) + ext;
    return path + L"." + ext;
}

Performance::Performance() = default;

Performance::~Performance() {
    m_video.reset();
    // A video's store may be the global store's file (a clip GLOBAL.mp4 in
    // the current folder): Kestrine then gives both the one handle, held by
    // both owners (one open each), which is saved once and closed twice.
    const bool shared = m_mediaStore && m_mediaStore.get() == m_globalStore.get();
    SaveAndCloseStore(m_mediaStore);
    // The save above has written the shared file; this only gives up the second owner's open, and
    // the next call finds an empty store and returns.
    if (shared) m_globalStore.reset();
    SaveAndCloseStore(m_globalStore);
}

void Performance::SaveAndCloseStore(kestrine::Store& store) {
    if (!store) return;
    store.save();
    store.reset();
}

// Closes the old clip before opening the new, so a failure leaves no clip at all. The media store
// is not touched here; GetMediaStore swaps it when next asked with a clip open.
bool Performance::OpenVideo(const std::wstring& path) {
    m_video.reset();
    movira::Video video = movira::Video::open(path.c_str());
    if (!video) {
        m_videoPath.clear();
        // Nothing of the old clip may outlive it: a position range left
        // behind would look alive but show nothing.
        SetFrameRange(0, 0);
        return false;
    }
    AdoptVideo(std::move(video), path);  // the old one is closed already
    return true;
}

movira::Video Performance::AdoptVideo(movira::Video video, const std::wstring& path) {
    movira::Video old = std::exchange(m_video, std::move(video));
    m_videoPath = path;
    // A video holds at least one frame (qlOpen decodes frame 0).
    const int frameCount = static_cast<int>(m_video.frameCount());
    SetFrameRange(0, frameCount > 1 ? frameCount - 1 : 0);
    // The new range only clamps the old frame, so going back to the start takes a step of its own.
    SetFrame(0);
    return old;
}

// After a failed open the member stays empty and the next call tries again. It is set before the
// listeners are told, so one that asks for the store from its callback gets this handle.
void* Performance::GetGlobalStore() {
    if (!m_globalStore) {
        m_globalStore = kestrine::Store::open(kGlobalStorePath, kGlobalStoreFrameRate, 0);
        if (!m_globalStore) return nullptr;
        Tell([&](PerformanceListener& l) { l.GlobalStoreChanged(m_globalStore.get()); });
    }
    return m_globalStore.get();
}

// Finds the store beside the clip: /v/take.mp4 uses /v/take.xml. The handle returned ends when a
// later call meets another path or ForgetMediaStore runs, so callers should ask again instead of
// keeping it.
void* Performance::GetMediaStore() {
    if (!m_video) return nullptr;
    const std::wstring storePath = WithExtension(m_videoPath, L"xml");
    // Equal spellings normalise alike; the overlay asks on every paint.
    const bool same =
        storePath == m_mediaStorePath ||
        (!m_mediaStorePath.empty() && NormalPath(storePath) == NormalPath(m_mediaStorePath));
    if (!same) {
        // Its edits can no longer be taken back: the store goes.
        m_history.Drop(UndoHistory::Touches::MediaStore);
        SaveAndCloseStore(m_mediaStore);
        Tell([](PerformanceListener& l) { l.MediaStoreChanged(nullptr); });
        // Set before the open: should that fail, the next call sees the same path and only retries
        // opening.
        m_mediaStorePath = storePath;
    }
    if (!m_mediaStore) {
        m_mediaStore =
            kestrine::Store::open(storePath.c_str(), m_video.frameRate(), m_video.frameCount());
        if (!m_mediaStore) return nullptr;
        Tell([&](PerformanceListener& l) { l.MediaStoreChanged(m_mediaStore.get()); });
    }
    return m_mediaStore.get();
}

void Performance::ForgetMediaStore() {
    m_history.Drop(UndoHistory::Touches::MediaStore);
    SaveAndCloseStore(m_mediaStore);
    // With no path kept, the next GetMediaStore opens the file afresh, even for the same clip.
    m_mediaStorePath.clear();
    Tell([](PerformanceListener& l) { l.MediaStoreChanged(nullptr); });
}

// The pointers are not owned; a listener has to be removed before it is destroyed. Null and
// repeats are ignored, so each is told once.
void Performance::AddListener(PerformanceListener* listener) {
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Performance::RemoveListener(PerformanceListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void Performance::SequenceChanged() {
    Tell([](PerformanceListener& l) { l.SequenceChanged(); });
}

void Performance::SayTempo(const std::string& text) {
    // Compares the text, not the clock: as FollowTempo writes them, 120.001 and 120.004 both read
    // 120.00, and the second is not told.
    if (text == m_tempoText) return;
    m_tempoText = text;
    Tell([&](PerformanceListener& l) { l.TempoChanged(text); });
}

void Performance::Play(bool playing) {
    if (playing == m_playing) return;
    m_playing = playing;
    Tell([&](PerformanceListener& l) { l.PlayingChanged(playing); });
}

void Performance::Tap(double clipTime) {
    if (const std::optional<std::string> tempo = FrameClock::BeatTap(m_clock, clipTime))
        SayTempo(*tempo);
}

void Performance::SetBpm(double bpm, double clipTime) {
    SayTempo(SetTempoAsTapped(m_clock, bpm, clipTime));
}

void Performance::ClearBeat() { SayTempo(FrameClock::ClearBeat(m_clock)); }

void Performance::FollowTempo(double bpm, double beatOrigin) {
    if (!std::isfinite(bpm) || !std::isfinite(beatOrigin)) return;
    const double usable = WithinCommandRange(bpm, CommandId::Bpm, 0);
    // 120 beats per minute give a period of 0.5 s. An origin that moves while the text stays equal
    // changes the clock without telling anyone.
    m_clock.beatPeriod = 60.0 / usable;
    m_clock.beatOrigin = beatOrigin;
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", usable);
    SayTempo(text);
}

// Takes the period unclamped and tells no tempo: four beats over a 60 s clip make 15 s each, or 4
// beats per minute, below what the bpm command allows.
void Performance::FollowTimeline(double beatPeriod, double beatOrigin) {
    if (!std::isfinite(beatPeriod) || !(beatPeriod > 0.0) || !std::isfinite(beatOrigin)) return;
    m_clock.beatPeriod = beatPeriod;
    m_clock.beatOrigin = beatOrigin;
}

void Performance::SetBeatCount(int count) {
    count = WithinCommandRange(count, CommandId::BeatCount, 0);
    if (count == m_beatCount) return;
    m_beatCount = count;
    Tell([&](PerformanceListener& l) { l.BeatCountChanged(count); });
}

void Performance::SetFrame(int frame) {
    // The limits are the clip's, not the marks. std::clamp needs a minimum no greater than the
    // maximum, which SetFrameRange sees to.
    frame = std::clamp(frame, m_frameMin, m_frameMax);
    if (frame == m_frame) return;
    m_frame = frame;
    Tell([&](PerformanceListener& l) { l.FrameChanged(frame); });
}

// The limits are stored first because SetFrame clamps to them. The marks are kept where they fit:
// 10..200 in a clip whose last frame is 99 becomes 10..99.
void Performance::SetFrameRange(int min, int max) {
    max = std::max(min, max);
    if (min != m_frameMin || max != m_frameMax) {
        m_frameMin = min;
        m_frameMax = max;
        Tell([&](PerformanceListener& l) { l.FrameRangeChanged(min, max); });
    }
    SetRange(std::clamp(m_rangeStart, min, max), std::clamp(m_rangeEnd, min, max));
    SetFrame(m_frame);
}

void Performance::SetPosition(double position) {
    // With a last frame of 249, 0.5 gives 124.5, rounded away from zero to 125; 2.0 gives 498,
    // clamped to 249.
    const long value = std::lround(position * m_frameMax);
    SetFrame(static_cast<int>(std::clamp<long>(value, m_frameMin, m_frameMax)));
}

void Performance::SetRange(int start, int end) {
    if (start == m_rangeStart && end == m_rangeEnd) return;
    m_rangeStart = start;
    m_rangeEnd = end;
    Tell([&](PerformanceListener& l) { l.RangeChanged(start, end); });
}

// The marks are set only while stopped, as "{" and "}" can be pressed only then.
void Performance::MarkRangeStart() {
    // A start set past the end takes the end along: marks 10..50 at frame 80 become 80..80.
    if (!m_playing) SetRange(m_frame, std::max(m_rangeEnd, m_frame));
}

void Performance::MarkRangeEnd() {
    if (!m_playing) SetRange(std::min(m_rangeStart, m_frame), m_frame);
}

void Performance::SetStream(bool on, std::optional<int> port) {
    const int newPort = port ? WithinCommandRange(*port, CommandId::Stream, 1) : m_port;
    if (on == m_streaming && newPort == m_port) return;
    m_streaming = on;
    m_port = newPort;
    Tell([&](PerformanceListener& l) { l.StreamChanged(on, newPort); });
}

void Performance::SetPort(int port) { SetStream(m_streaming, port); }

void Performance::SetEditOptions(const EditOptions& options) {
    EditOptions usable = options;
    usable.interpolation = std::clamp(usable.interpolation, 0, EditOptions::kInterpolations - 1);
    usable.lengthSelection = std::clamp(usable.lengthSelection, 0, EditOptions::kLengths - 1);
    if (usable == m_options) return;
    m_options = usable;
    Tell([&](PerformanceListener& l) { l.EditOptionsChanged(usable); });
}

void Performance::SetLoop(bool on) {
    EditOptions options = m_options;
    options.loop = on;
    SetEditOptions(options);
}

void Performance::LoadSequence(const std::wstring& name) {
    void* global = GetGlobalStore();
    if (!global) return;
    // The global store's sequence of that name, else the video's (copied
    // into the global store's current sequence, which playback follows);
    // unknown names change nothing. An undoable load either way.
    wchar_t found[kNameLength];
    // found holds at most 49 characters, so a longer name matches nothing. The bool given to
    // LoadStored picks the store: false the global one, true the clip's.
    for (int i = 0; i < tbGetSequenceCount(global); ++i)
        if (tbGetSequenceName(global, i, found, kNameLength) && name == found)
            return LoadStored(false, name);
    void* media = GetMediaStore();
    if (!media) return;
    for (int i = 0; i < tbGetSequenceCount(media); ++i)
        if (tbGetSequenceName(media, i, found, kNameLength) && name == found)
            return LoadStored(true, name);
}

void Performance::JumpToKeyframe(const std::wstring& name) {
    void* media = GetMediaStore();
    if (!media || !m_video) return;
    wchar_t found[kNameLength];
    const int count = tbGetKeyFrameCount(media);
    for (int i = 0; i < count; ++i) {
        if (tbGetKeyFrameName(media, i, found, kNameLength) && name == found) {
            JumpToKeyframeAt(media, i);
            return;
        }
    }
}

void Performance::JumpToKeyframeAt(void* media, int index) {
    double position = 0;
    if (tbGetKeyFramePosition(media, index, &position))
        SetFrame(static_cast<int>(KeyframeFrame(position, m_video.frameCount())));
}

void Performance::LoadSequenceNumber(int number) {
    void* global = GetGlobalStore();
    wchar_t name[kNameLength];
    // Numbers count from 1, the stores from 0: number 3 reads index 2. Unlike LoadSequence, this
    // does not search the clip's store.
    if (!global || number < 1 || number > tbGetSequenceCount(global) ||
        !tbGetSequenceName(global, number - 1, name, kNameLength))
        return;
    LoadStored(false, name);
}

void Performance::JumpToKeyframeNumber(int number) {
    void* media = GetMediaStore();
    if (!media || !m_video || number < 1 || number > tbGetKeyFrameCount(media)) return;
    JumpToKeyframeAt(media, number - 1);
}

// An empty value asks to switch. No state is kept here to compare with, so a repeated call reaches
// the listeners again.
void Performance::SetOutput(std::optional<bool> open) {
    Tell([&](PerformanceListener& l) { l.OutputRequested(open); });
}

void Performance::SetFullScreen(std::optional<bool> on) {
    Tell([&](PerformanceListener& l) { l.FullScreenRequested(on); });
}

void Performance::OpenClip(const std::wstring& path) {
    Tell([&](PerformanceListener& l) { l.OpenRequested(path); });
}

void Performance::SwitchClip() {
    Tell([](PerformanceListener& l) { l.SwitchRequested(); });
}

void Performance::NudgeTempo(bool faster, double clipTime) {
    // The slower step is the reciprocal, so the factors of one nudge each way cancel out, apart
    // from rounding.
    ScaleTempo(faster ? kNudgeFactor : 1.0 / kNudgeFactor, clipTime);
}

void Performance::ScaleTempo(double factor, double clipTime) {
    if (const std::optional<std::string> tempo = ScaleTempoKeepingPhase(m_clock, factor, clipTime))
        SayTempo(*tempo);
}

// Acts on the clock alone; no listener is told from here.
void Performance::Resync(double clipTime) { ResyncBeat(m_clock, clipTime); }

void Performance::Restart(double clipTime) { RestartBeat(m_clock, clipTime); }

// Records the choice and tells it; the clock's period and origin are not changed here.
void Performance::SetTempoSource(TempoSource source) {
    if (source == m_source) return;
    m_source = source;
    Tell([&](PerformanceListener& l) { l.TempoSourceChanged(source); });
}

void Performance::SetQuantize(Quantize mode) {
    if (mode == m_quantize) return;
    m_quantize = mode;
    Tell([&](PerformanceListener& l) { l.QuantizeChanged(mode); });
}
