#pragma once
// The state of a performance, free of any toolkit: the open video, both
// sequence stores, the clock and tempo values, and the options the clock
// and the drag editing read (the playback engine plays it and owns the
// stream encoder). The controls, the keyboard, the remote control and the
// tempo session all act on this one object; the window owns it, hands it to
// the canvas, the sequence panel and the stage controls, and mirrors it in
// its controls through PerformanceListener.
//
// Everything here is called on the GUI thread.

#include <optional>
#include <string>

#include "FrameClock.h"
#include "PerformanceActions.h"
#include "kestrine.hpp"
#include "movira.hpp"

// What the view must follow when the model changes: each "Changed" call
// comes once the model holds the new value. Playing and streaming are the
// controls' own (their handlers do the work): the "Requested" calls ask the
// view to carry out the click, which comes back to the model.
class PerformanceListener {
public:
    virtual ~PerformanceListener() = default;
    // The tempo text ("%0.2f" beats per minute, "0.0" free-running).
    virtual void TempoChanged(const std::string& text) = 0;
    // A store was opened, switched or closed (store null): list what it holds.
    virtual void GlobalStoreChanged(void* store) = 0;
    virtual void MediaStoreChanged(void* store) = 0;
    // The current sequence was replaced or edited: redraw.
    virtual void SequenceChanged() = 0;
    // An action asks for ">" down or up, as a click on it would.
    virtual void PlayRequested(bool playing) = 0;
    virtual void BeatCountChanged(int count) = 0;
    // The frame shown while stopped (the position slider).
    virtual void FrameChanged(int frame) = 0;
    // An action asks for "Stream:" on or off, "Port:" first when given.
    virtual void StreamRequested(bool on, std::optional<int> port) = 0;
    // What only the view has (the output window, the slider's range marks,
    // the "Loop:" check box): asked of it as a click on it would. A view
    // without them ignores these.
    virtual void OutputRequested(std::optional<bool> /*open*/) {}
    virtual void FullScreenRequested(std::optional<bool> /*on*/) {}
    virtual void RangeMarkRequested(bool /*end*/) {}
    virtual void LoopRequested(bool /*on*/) {}
};

// The drag editing's option controls.
struct EditOptions {
    bool setY = true;         // "Set Y:"
    int interpolation = 2;    // "Interpolation:" selection ("Linear")
    int lengthSelection = 5;  // "Length:" selection ("32")
    bool setLength = true;    // "Set Len:"
    bool loop = false;        // "Loop:"
    bool random = false;      // "Random:"
};

class Performance : public PerformanceActions {
public:
    Performance();
    // Saves and closes both stores, closes the video.
    ~Performance() override;
    Performance(const Performance&) = delete;
    Performance& operator=(const Performance&) = delete;

    // Null: nobody listens.
    void SetListener(PerformanceListener* listener) { m_listener = listener; }

    // ---- the open video and the stores ----
    // Closes the open video and opens the one at path (in the libraries'
    // wide form of file names: common/WideUtf8.h). False when it does
    // not open: no video is open then (the media store stays until
    // ForgetMediaStore).
    bool OpenVideo(const std::wstring& path);
    // The Movira handle of the open video, null when none is open.
    void* GetVideoHandle() const { return m_video.get(); }
    // The open video's path as it was given; empty without one.
    const std::wstring& VideoPath() const { return m_videoPath; }
    // The global sequence store ("GLOBAL.xml" in the current directory),
    // opened on first use; null when it cannot be opened (tried again at
    // the next call).
    void* GetGlobalStore();
    // The store of the open video (its path with the extension "xml"),
    // switched when another file has been opened (another spelling of the
    // same file keeps it); null without a video or when it cannot be opened
    // (tried again at the next call).
    void* GetMediaStore();
    // Saves and closes the media store and forgets which file it was for.
    void ForgetMediaStore();
    // The global store as it is, without opening it.
    void* GlobalStoreIfOpen() const { return m_globalStore.get(); }
    void* MediaStoreIfOpen() const { return m_mediaStore.get(); }

    // ---- the clock ----
    ClockMembers Clock() {
        return {m_position, m_lastTapTime, m_tapCount, m_tapIntervalSum, m_beatPeriod, m_beatOrigin};
    }
    // Tells the view the current sequence was edited or replaced.
    void SequenceChanged() {
        if (m_listener) m_listener->SequenceChanged();
    }
    // Tells the view a tempo taken from elsewhere (the tempo session).
    void ShowTempo(const std::string& text) { SayTempo(text); }

    // ---- values mirrored from the controls ----
    void SetPlaying(bool playing) { m_playing = playing; }
    bool IsPlaying() const { return m_playing; }
    int BeatCount() const { return m_beatCount; }
    void MirrorBeatCount(int count) { m_beatCount = count; }
    int Frame() const { return m_frame; }
    int FrameMax() const { return m_frameMax; }
    // The position slider's value and range.
    void MirrorFrame(int frame, int min, int max) {
        m_frame = frame;
        m_frameMin = min;
        m_frameMax = max;
    }
    int Port() const { return m_port; }
    void MirrorPort(int port) { m_port = port; }
    EditOptions& Options() { return m_options; }
    const EditOptions& Options() const { return m_options; }

    // ---- the actions (PerformanceActions) ----
    void Play(bool playing) override;
    void Tap(double clipTime) override;
    void SetBpm(double bpm, double clipTime) override;
    void ClearBeat() override;
    void SetBeatCount(int count) override;
    void SetPosition(double position) override;
    void LoadSequence(const std::wstring& name) override;
    void JumpToKeyframe(const std::wstring& name) override;
    void LoadSequenceNumber(int number) override;
    void JumpToKeyframeNumber(int number) override;
    void SetStream(bool on, std::optional<int> port) override;
    void SetOutput(std::optional<bool> open) override;
    void SetFullScreen(std::optional<bool> on) override;
    void MarkRangeStart() override;
    void MarkRangeEnd() override;
    void SetLoop(bool on) override;
    void NudgeTempo(bool faster, double clipTime) override;
    void ScaleTempo(double factor, double clipTime) override;
    void Resync(double clipTime) override;
    void Restart(double clipTime) override;

    // The names of the design, where the clock and the glue read them.
    movira::Video m_video;
    std::wstring m_videoPath;
    kestrine::Store m_globalStore;
    kestrine::Store m_mediaStore;
    double m_position = 0.0;
    double m_lastTapTime = 0.0;
    double m_tapCount = 0.0;
    double m_tapIntervalSum = 0.0;
    double m_beatPeriod = 0.0;
    double m_beatOrigin = 0.0;

private:
    void SayTempo(const std::string& text);
    void ChooseFrame(int frame);
    void JumpToKeyframeAt(void* media, int index);
    static void SaveAndCloseStore(kestrine::Store& store);

    PerformanceListener* m_listener = nullptr;
    // The media store path the media store was last set up for.
    std::wstring m_mediaStorePath;
    bool m_playing = false;
    int m_beatCount = 8;
    int m_frame = 0;
    int m_frameMin = 0;
    int m_frameMax = 0;
    int m_port = 0;
    EditOptions m_options;
};

struct tbSequence;
// Copies a whole current sequence between two stores' buffers; the global
// and the media store may be one store (one file), whose buffer is both.
void CopySequence(tbSequence* to, const tbSequence* from);

// Paths as the media store compares them: made absolute against the
// current folder, "." and ".." and repeated separators taken out; case
// counts. Toolkit-free, so the model can decide a store switch itself.
std::wstring NormalPath(const std::wstring& path);
// path with its extension (after the last dot of its last component, not a
// leading one) replaced by ext, or ext added.
std::wstring WithExtension(const std::wstring& path, const std::wstring& ext);
