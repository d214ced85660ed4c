#include "Performance.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "KeyframePosition.h"
#include "WideUtf8.h"
#include "kestrine.h"
#include "movira.h"

namespace {

const wchar_t* const kGlobalStorePath = L"GLOBAL.xml";
constexpr double kGlobalStoreFrameRate = 25.0;
constexpr int kNameLength = 50;  // wide characters, terminator included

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
    if (shared) m_globalStore.reset();
    SaveAndCloseStore(m_globalStore);
}

void Performance::SaveAndCloseStore(kestrine::Store& store) {
    if (!store) return;
    store.save();
    store.reset();
}

bool Performance::OpenVideo(const std::wstring& path) {
    m_video.reset();
    m_video = movira::Video::open(path.c_str());
    if (!m_video) {
        m_videoPath.clear();
        return false;
    }
    m_videoPath = path;
    // A video holds at least one frame (qlOpen decodes frame 0).
    const int frameCount = static_cast<int>(m_video.frameCount());
    m_frame = 0;
    m_frameMin = 0;
    m_frameMax = frameCount > 1 ? frameCount - 1 : 0;
    return true;
}

void* Performance::GetGlobalStore() {
    if (!m_globalStore) {
        m_globalStore = kestrine::Store::open(kGlobalStorePath, kGlobalStoreFrameRate, 0);
        if (!m_globalStore) return nullptr;
        if (m_listener) m_listener->GlobalStoreChanged(m_globalStore.get());
    }
    return m_globalStore.get();
}

void* Performance::GetMediaStore() {
    if (!m_video) return nullptr;
    const std::wstring storePath = WithExtension(m_videoPath, L"xml");
    // Equal spellings normalise alike; the overlay asks on every paint.
    const bool same = storePath == m_mediaStorePath ||
                      (!m_mediaStorePath.empty() && NormalPath(storePath) == NormalPath(m_mediaStorePath));
    if (!same) {
        SaveAndCloseStore(m_mediaStore);
        if (m_listener) m_listener->MediaStoreChanged(nullptr);
        m_mediaStorePath = storePath;
    }
    if (!m_mediaStore) {
        m_mediaStore =
            kestrine::Store::open(storePath.c_str(), m_video.frameRate(), m_video.frameCount());
        if (!m_mediaStore) return nullptr;
        if (m_listener) m_listener->MediaStoreChanged(m_mediaStore.get());
    }
    return m_mediaStore.get();
}

void Performance::ForgetMediaStore() {
    SaveAndCloseStore(m_mediaStore);
    m_mediaStorePath.clear();
    if (m_listener) m_listener->MediaStoreChanged(nullptr);
}

void Performance::SayTempo(const std::string& text) {
    if (m_listener) m_listener->TempoChanged(text);
}

void Performance::ChooseFrame(int frame) {
    m_frame = frame;
    if (m_listener) m_listener->FrameChanged(frame);
}

void Performance::Play(bool playing) {
    m_playing = playing;
    if (m_listener) m_listener->PlayRequested(playing);
}

void Performance::Tap(double clipTime) {
    if (const std::optional<std::string> tempo = FrameClock::BeatTap(Clock(), clipTime))
        SayTempo(*tempo);
}

void Performance::SetBpm(double bpm, double clipTime) {
    SayTempo(SetTempoAsTapped(Clock(), bpm, clipTime));
}

void Performance::ClearBeat() { SayTempo(FrameClock::ClearBeat(Clock())); }

void Performance::SetBeatCount(int count) {
    m_beatCount = count;
    if (m_listener) m_listener->BeatCountChanged(count);
}

void Performance::SetPosition(double position) {
    const long value = std::lround(position * m_frameMax);
    ChooseFrame(static_cast<int>(std::clamp<long>(value, m_frameMin, m_frameMax)));
}

void Performance::LoadSequence(const std::wstring& name) {
    void* global = GetGlobalStore();
    if (!global) return;
    if (tbLoadSequence(global, name.c_str())) {
        if (m_listener) m_listener->SequenceChanged();
        return;
    }
    // Not in the global store: the video's, copied into the global store's
    // current sequence, which playback follows.
    void* media = GetMediaStore();
    tbSequence* globalSeq = tbGetCurrentSeqData(global);
    tbSequence* mediaSeq = tbGetCurrentSeqData(media);
    if (!media || !globalSeq || !mediaSeq) return;
    if (tbLoadSequence(media, name.c_str())) {
        CopySequence(globalSeq, mediaSeq);
        if (m_listener) m_listener->SequenceChanged();
    }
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
        ChooseFrame(static_cast<int>(KeyframeFrame(position, m_video.frameCount())));
}

void Performance::LoadSequenceNumber(int number) {
    void* global = GetGlobalStore();
    wchar_t name[kNameLength];
    if (!global || number < 1 || number > tbGetSequenceCount(global) ||
        !tbGetSequenceName(global, number - 1, name, kNameLength))
        return;
    if (tbLoadSequence(global, name) && m_listener) m_listener->SequenceChanged();
}

void Performance::JumpToKeyframeNumber(int number) {
    void* media = GetMediaStore();
    if (!media || !m_video || number < 1 || number > tbGetKeyFrameCount(media)) return;
    JumpToKeyframeAt(media, number - 1);
}

void Performance::SetStream(bool on, std::optional<int> port) {
    if (m_listener) m_listener->StreamRequested(on, port);
}

void Performance::SetOutput(std::optional<bool> open) {
    if (m_listener) m_listener->OutputRequested(open);
}

void Performance::SetFullScreen(std::optional<bool> on) {
    if (m_listener) m_listener->FullScreenRequested(on);
}

void Performance::MarkRangeStart() {
    if (m_listener) m_listener->RangeMarkRequested(false);
}

void Performance::MarkRangeEnd() {
    if (m_listener) m_listener->RangeMarkRequested(true);
}

void Performance::SetLoop(bool on) {
    if (m_listener) m_listener->LoopRequested(on);
}

void Performance::NudgeTempo(bool faster, double clipTime) {
    ScaleTempo(faster ? kNudgeFactor : 1.0 / kNudgeFactor, clipTime);
}

void Performance::ScaleTempo(double factor, double clipTime) {
    if (const std::optional<std::string> tempo = ScaleTempoKeepingPhase(Clock(), factor, clipTime))
        SayTempo(*tempo);
}

void Performance::Resync(double clipTime) { ResyncBeat(Clock(), clipTime); }

void Performance::Restart(double clipTime) { RestartBeat(Clock(), clipTime); }
