#pragma once
// The state of a performance, free of any toolkit: the open video, both
// sequence stores, the clock and tempo values, and the options the clock
// and the drag editing read (the playback engine plays it and owns the
// stream encoder). The controls, the keyboard, the remote control and the
// tempo session all act on this one object, through its actions only; the
// window owns it, hands it to the canvas, the sequence panel and the stage
// controls, and shows it in its controls as PerformanceListener tells it.
//
// Everything here is called on the GUI thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DragEdit.h"
#include "FrameClock.h"
#include "PerformanceActions.h"
#include "UndoHistory.h"
#include "kestrine.hpp"
#include "movira.hpp"

// The drag editing's option controls.
struct EditOptions {
    // The choices' item counts.
    static constexpr int kInterpolations = 6;  // "No Change" .. "Hermite"
    static constexpr int kLengths = 6;         // "1" .. "32"

    bool setY = true;         // "Set Y:"
    int interpolation = 2;    // "Interpolation:" selection ("Linear")
    int lengthSelection = 5;  // "Length:" selection ("32")
    bool setLength = true;    // "Set Len:"
    bool loop = false;        // "Loop:"
    bool random = false;      // "Random:"

    bool operator==(const EditOptions&) const = default;
};

// What the view (and the engine) must follow when the model changes: each
// "Changed" call comes once the model holds the new value, once per change;
// an action that changes nothing tells nothing. A listener shows the value;
// it never calls the action back for it.
class PerformanceListener {
public:
    virtual ~PerformanceListener() = default;
    // The tempo text ("%0.2f" beats per minute, "0.0" free-running).
    virtual void TempoChanged(const std::string& /*text*/) {}
    // A store was opened, switched or closed (store null): list what it holds.
    virtual void GlobalStoreChanged(void* /*store*/) {}
    virtual void MediaStoreChanged(void* /*store*/) {}
    // The current sequence was replaced or edited: redraw.
    virtual void SequenceChanged() {}
    // ">" down (playing) or up.
    virtual void PlayingChanged(bool /*playing*/) {}
    virtual void BeatCountChanged(int /*count*/) {}
    // The frame shown while stopped (the position slider's value).
    virtual void FrameChanged(int /*frame*/) {}
    // The frames the position takes (the position slider's range).
    virtual void FrameRangeChanged(int /*min*/, int /*max*/) {}
    // The range of "{" and "}".
    virtual void RangeChanged(int /*start*/, int /*end*/) {}
    // "Stream:" on or off, on "Port:" port.
    virtual void StreamChanged(bool /*on*/, int /*port*/) {}
    // The drag editing's options ("Set Y:", "Interpolation:", ... "Loop:").
    virtual void EditOptionsChanged(const EditOptions& /*options*/) {}
    // What only the view has (the output window and its full screen):
    // asked of it as a click on it would. A view without them ignores these.
    virtual void OutputRequested(std::optional<bool> /*open*/) {}
    virtual void FullScreenRequested(std::optional<bool> /*on*/) {}
    // A store's sequences or keyframes were changed by an edit or its undo,
    // or another sequence was loaded: list them again (and mark the one
    // playing).
    virtual void StoresEdited() {}
    // Why an edit was refused or did not reach the disk, in words.
    virtual void EditMessage(const std::string& /*text*/) {}
    // The "open" and "switch" commands: the view opens files.
    virtual void OpenRequested(const std::wstring& /*path*/) {}
    virtual void SwitchRequested() {}
    // The clock the beat follows ("Link", "MIDI Clock", "MTC" or none).
    virtual void TempoSourceChanged(TempoSource /*source*/) {}
    // "Quantize:".
    virtual void QuantizeChanged(Quantize /*mode*/) {}
};

class Performance : public PerformanceActions {
public:
    Performance();
    // Saves and closes both stores, closes the video.
    ~Performance() override;
    Performance(const Performance&) = delete;
    Performance& operator=(const Performance&) = delete;

    // Listeners are told in the order they were added; each is removed
    // before it goes.
    void AddListener(PerformanceListener* listener);
    void RemoveListener(PerformanceListener* listener);

    // ---- the open video and the stores ----
    // Closes the open video and opens the one at path (in the libraries'
    // wide form of file names: common/WideUtf8.h); the position goes to
    // frame 0 of its frames. False when it does not open: no video is open
    // then and the position has no frame but 0 (the media store stays until
    // ForgetMediaStore).
    bool OpenVideo(const std::wstring& path);
    // Makes video (opened elsewhere from path, not empty) the open one in
    // place of the old, as OpenVideo does; the media store follows at the
    // next GetMediaStore (the old one saved first). Gives back the video it
    // replaced (empty when none was open), for the caller to let go of.
    movira::Video AdoptVideo(movira::Video video, const std::wstring& path);
    // The open video (empty when none is open) and its Movira handle.
    const movira::Video& Video() const { return m_video; }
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
    // The clock values as they are; only the actions change them.
    const ClockState& Clock() const { return m_clock; }
    // The tempo text last told ("%0.2f" beats per minute, "0.0" free-running).
    const std::string& TempoText() const { return m_tempoText; }
    // The play cursor's phase (m_position) as the last tick of the frame
    // clock left it; the playback engine's, told to nobody (the engine
    // says when the cursor is to be redrawn).
    void MoveCursor(double position) { m_clock.position = position; }
    // A tempo and beat 0 from elsewhere (the Link session, the MIDI clock):
    // bpm clamped to 20..999, beat 0 at beatOrigin on the clip clock; the
    // tap run is left as it is. Not a number changes nothing.
    void FollowTempo(double bpm, double beatOrigin);
    // A beat laid over an external timeline (MIDI Time Code: the clip's
    // duration over "Beat Count:" beats): any positive period, unclamped, as
    // the timeline's own; the tempo text is left. Not a number changes
    // nothing.
    void FollowTimeline(double beatPeriod, double beatOrigin);
    // Tells the view the current sequence was edited or replaced.
    void SequenceChanged();

    // ---- the transport, the position and the stream ----
    bool IsPlaying() const { return m_playing; }
    int BeatCount() const { return m_beatCount; }
    int Frame() const { return m_frame; }
    int FrameMin() const { return m_frameMin; }
    int FrameMax() const { return m_frameMax; }
    // The frame shown while stopped, clamped to FrameMin..FrameMax.
    void SetFrame(int frame);
    // The frames the position may take (OpenVideo sets the video's):
    // max below min counts as min; the frame and the range marks are
    // clamped into it.
    void SetFrameRange(int min, int max);
    // The range of "{" and "}" (frames).
    int RangeStart() const { return m_rangeStart; }
    int RangeEnd() const { return m_rangeEnd; }
    bool IsStreaming() const { return m_streaming; }
    int Port() const { return m_port; }
    // "Port:" (clamped to 0..65535); a running stream goes on on the new
    // port, as SetStream(true, port).
    void SetPort(int port);
    const EditOptions& Options() const { return m_options; }
    // The drag editing's options; selections clamped to the choices' items.
    void SetEditOptions(const EditOptions& options);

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
    void OpenClip(const std::wstring& path) override;
    void SwitchClip() override;
    void NudgeTempo(bool faster, double clipTime) override;
    void ScaleTempo(double factor, double clipTime) override;
    void Resync(double clipTime) override;
    void Restart(double clipTime) override;
    // One source at a time: the value itself is the exclusion. The beat
    // goes on as it is when a source is left.
    void SetTempoSource(TempoSource source) override;
    void SetQuantize(Quantize mode) override;
    void Draw(double x0, double y0, double x1, double y1, int buttons) override;
    void EndDraw() override { EndDrawing(); }
    TempoSource Source() const { return m_source; }
    Quantize QuantizeMode() const { return m_quantize; }

    // ---- editing (PerformanceEditing.cpp) ----
    void Undo() override;
    void Redo() override;
    void LoadStored(bool media, const std::wstring& name) override;
    void SaveStored(bool media, const std::wstring& name) override;
    void DeleteStored(bool media, const std::wstring& name) override;
    void AddKeyframe(const std::optional<std::wstring>& name) override;
    void RenameKeyframe(int index, const std::wstring& name) override;
    void DeleteKeyframe(int index) override;
    void ApplyShape(SequenceShape shape, std::optional<int> count) override;
    void SetSegmentValue(int segment, SegmentField field, double value) override;
    // One stroke of the drag editing on the current sequence; the strokes
    // until EndDrawing are one step of the history.
    void DrawStroke(DragEdit::Vec2 prev, DragEdit::Vec2 cur, const DragEdit::DragOptions& options);
    // The drag is over (its buttons released): it becomes one step, when it
    // changed anything. Nothing without a drag.
    void EndDrawing();
    bool IsDrawing() const { return m_drawnFrom.has_value(); }
    const UndoHistory& History() const { return m_history; }
    // The sequence loaded last (what plays, unless edited since) and
    // whether it came from the video's store; empty before any load.
    const std::wstring& LoadedName() const { return m_loaded.name; }
    bool LoadedFromMedia() const { return m_loaded.media; }
    // The segment (0 the first) whose values are being edited, which the
    // overlay highlights; -1 none.
    int HighlightedSegment() const { return m_highlighted; }
    void HighlightSegment(int segment) {
        if (segment == m_highlighted) return;
        m_highlighted = segment;
        SequenceChanged();
    }

private:
    // The playback benchmark lets go of the global store and takes it back,
    // to time drawing without a diagram; nothing else reaches the owners.
    friend struct PerformanceBenchAccess;

    // Tells every listener, in order (PerformanceEditing.cpp too).
    template <typename Call>
    void Tell(Call call) {
        // A copy: a listener may come or go while it is told.
        const std::vector<PerformanceListener*> listeners = m_listeners;
        for (PerformanceListener* listener : listeners) call(*listener);
    }
    void SayTempo(const std::string& text);
    void SetRange(int start, int end);
    static void SaveAndCloseStore(kestrine::Store& store);

    std::vector<PerformanceListener*> m_listeners;
    // The names of the design.
    movira::Video m_video;
    std::wstring m_videoPath;
    kestrine::Store m_globalStore;
    kestrine::Store m_mediaStore;
    // The current sequence with the name it was loaded under.
    struct Loaded {
        std::wstring name;
        bool media = false;
    };
    struct CurrentState {
        tbSequence sequence;
        Loaded loaded;
    };
    std::optional<CurrentState> CaptureCurrent();
    void RestoreCurrent(const CurrentState& state);
    // Runs edit on the global store's current sequence as one step named
    // label; edit gives false (after saying why) when it changes nothing.
    // follow: the inactive steps are set on the new curve afterwards (a
    // load keeps the stored bytes as they are).
    void EditCurrent(const std::string& label, const std::function<bool(tbSequence&)>& edit,
                     bool follow = true);
    void RecordCurrent(const std::string& label, const CurrentState& before);
    void* StoreOf(bool media) { return media ? GetMediaStore() : GetGlobalStore(); }
    // Writes a store changed by an edit to its file at once; says so when
    // that fails (the change stays in the store, written with the next).
    void WriteStore(void* store);
    void Say(const std::string& text);
    void StoresEdited();
    // Records a store edit whose undo and redo act on the store of media
    // (fetched again each time, so a closed one is never used).
    void RecordStoreEdit(const std::string& label, bool media, std::function<bool(void*)> undo,
                         std::function<bool(void*)> redo);

    UndoHistory m_history;
    Loaded m_loaded;
    // The current sequence as the drag being drawn found it.
    std::optional<CurrentState> m_drawnFrom;
    int m_highlighted = -1;
    void JumpToKeyframeAt(void* media, int index);

    ClockState m_clock;
    // The media store path the media store was last set up for.
    std::wstring m_mediaStorePath;
    // The tempo text last told.
    std::string m_tempoText = "0.0";
    bool m_playing = false;
    int m_beatCount = 8;
    int m_frame = 0;
    // Before any video the position runs over 0..100, as the slider always did.
    int m_frameMin = 0;
    int m_frameMax = 100;
    int m_rangeStart = 0;
    int m_rangeEnd = 0;
    bool m_streaming = false;
    int m_port = 0;
    EditOptions m_options;
    TempoSource m_source = TempoSource::Own;
    Quantize m_quantize = Quantize::Off;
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
