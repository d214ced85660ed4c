#pragma once
// The named actions of a performance: what the controls, the keyboard and the
// remote control can do to the clock, the tempo, the position, the stores,
// the stream output, the output window and the editing options. Free of any
// toolkit, so every input maps onto the same set (through the commands of
// Commands.h) and tests drive it with a recording fake.
//
// All actions are called on the GUI thread. Values arrive already checked
// (the command table, Commands.h, refuses anything out of range before it
// gets here).

#include <optional>
#include <string>

// The whole-sequence shapes of Edit > Shape (SequenceShapes.h).
enum class SequenceShape { RampUp, RampDown, PingPong, Hold, Steps, Random, Linear };
// A typed value of a segment (the property panel's columns).
enum class SegmentField { Start, End, StartPos, EndPos, Interpolation };
// The clock the beat follows, one at a time: the performer's own (taps, a
// typed tempo), the Link session, the MIDI clock or the MIDI Time Code.
enum class TempoSource { Own, Link, MidiClock, Timecode };
// "Quantize:": cues run at once, on the next beat or on the next bar.
enum class Quantize { Off, Beat, Bar };

class PerformanceActions {
public:
    virtual ~PerformanceActions() = default;

    // ">" down (true) or up (false).
    virtual void Play(bool playing) = 0;
    // "BEAT" pressed at clipTime (seconds of the clip clock, qlGetTime).
    virtual void Tap(double clipTime) = 0;
    // Tempo in beats per minute (20..999) as if tapped: beat 0 at clipTime.
    virtual void SetBpm(double bpm, double clipTime) = 0;
    // "Clear Beat".
    virtual void ClearBeat() = 0;
    // "Beat Count:", 1..100.
    virtual void SetBeatCount(int count) = 0;
    // The position slider at position 0..1 of its range (the frame shown
    // while stopped).
    virtual void SetPosition(double position) = 0;
    // Loads the named sequence of the global store into its current one, or,
    // when the global store has none of that name, the video's. Unknown names
    // change nothing.
    virtual void LoadSequence(const std::wstring& name) = 0;
    // Moves the position slider to the named keyframe of the video's store.
    virtual void JumpToKeyframe(const std::wstring& name) = 0;
    // Cues by number (1..kCueCount of Commands.h): the number-th sequence
    // of the global store in store order, the number-th keyframe of the
    // video's. A number past the last changes nothing.
    virtual void LoadSequenceNumber(int number) = 0;
    virtual void JumpToKeyframeNumber(int number) = 0;
    // "Stream:" on or off; with a port (0..65535), "Port:" first.
    virtual void SetStream(bool on, std::optional<int> port) = 0;
    // The output window open (true) or closed; none switches it.
    virtual void SetOutput(std::optional<bool> open) = 0;
    // The output window full screen or not (opening it for full screen);
    // none switches it.
    virtual void SetFullScreen(std::optional<bool> on) = 0;
    // "{" and "}": the range of the position slider starts or ends at its
    // value (while stopped, as the buttons can be pressed only then).
    virtual void MarkRangeStart() = 0;
    virtual void MarkRangeEnd() = 0;
    // "Loop:" on or off.
    virtual void SetLoop(bool on) = 0;

    // ---- editing: each change below is one step of the undo history ----
    // Takes back the newest edit / does again the newest one taken back.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // The named sequence of the global store (media false) or of the
    // video's store becomes the current one, which playback follows.
    virtual void LoadStored(bool media, const std::wstring& name) = 0;
    // The current sequence saved under name in that store / the named
    // sequence deleted from it; the store is written to disk at once.
    virtual void SaveStored(bool media, const std::wstring& name) = 0;
    virtual void DeleteStored(bool media, const std::wstring& name) = 0;
    // A keyframe of the video's store at the frame shown, named name or,
    // without one, by the frame's number.
    virtual void AddKeyframe(const std::optional<std::wstring>& name) = 0;
    // Keyframe index (in the store's order) of the video's store renamed /
    // deleted.
    virtual void RenameKeyframe(int index, const std::wstring& name) = 0;
    virtual void DeleteKeyframe(int index) = 0;
    // The current sequence replaced by a shape; count is the number of
    // Steps, seed the draw of Random (none: a new one).
    virtual void ApplyShape(SequenceShape shape, std::optional<int> count) = 0;
    // One typed value of segment (0 the first) of the current sequence.
    virtual void SetSegmentValue(int segment, SegmentField field, double value) = 0;
    // Opens the clip at path (the libraries' form of its name); while
    // playing it opens beside the playing one and takes its place at a
    // frame change. Never reached from the network (Commands.h: Reach).
    virtual void OpenClip(const std::wstring& path) = 0;
    // Switches to the clip opened next (File > Open Next...), if any.
    virtual void SwitchClip() = 0;

    // The tempo at hand, at clipTime; without a tempo these change nothing.
    // Faster or slower by kNudgeFactor, or times factor (2 or 0.5), within
    // 20..999 beats per minute, the phase at clipTime kept.
    virtual void NudgeTempo(bool faster, double clipTime) = 0;
    virtual void ScaleTempo(double factor, double clipTime) = 0;
    // The beat nearest clipTime moves onto it, the bar's count kept.
    virtual void Resync(double clipTime) = 0;
    // Beat one (phase 0) is at clipTime; free-running, the clip's phase 0.
    virtual void Restart(double clipTime) = 0;

    // The clock the beat follows ("Link", "MIDI Clock", "MTC" or none of
    // them): choosing one leaves the one followed before.
    virtual void SetTempoSource(TempoSource source) = 0;
    // "Quantize:".
    virtual void SetQuantize(Quantize mode) = 0;

    // A stroke of the curve drawn over the picture, from x0 y0 to x1 y1 (0..1
    // across and up), with the buttons held (kDrawLeft | ...) and the edit
    // options as they are; the strokes until EndDraw are one step of the
    // history.
    virtual void Draw(double x0, double y0, double x1, double y1, int buttons) = 0;
    virtual void EndDraw() = 0;
};

// The buttons of a stroke.
constexpr int kDrawLeft = 1;
constexpr int kDrawMiddle = 2;
constexpr int kDrawRight = 4;
constexpr int kDrawShift = 8;

// One nudge of the tempo: 1 %, about a beat per minute at dance tempi.
constexpr double kNudgeFactor = 1.01;

// The tempo arithmetic behind SetBpm, on the model's clock values: period
// 60 / bpm, beat 0 at clipTime, the tap run restarted. Returns the tempo
// text ("%0.2f").
struct ClockState;
std::string SetTempoAsTapped(ClockState& clock, double bpm, double clipTime);
// The period divided by factor (the tempo clamped to 20..999), beat 0 moved
// so the beat count at clipTime stays. The tempo text, or none without a
// tempo.
std::optional<std::string> ScaleTempoKeepingPhase(ClockState& clock, double factor,
                                                  double clipTime);
// Beat 0 moved by less than half a beat so that a beat falls at clipTime
// (false without a tempo).
bool ResyncBeat(ClockState& clock, double clipTime);
// Beat 0 at clipTime; without a tempo (false) the free-running phase 0 instead.
bool RestartBeat(ClockState& clock, double clipTime);
