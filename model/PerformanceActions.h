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
};

// The tempo arithmetic behind SetBpm, on the model's clock values: period
// 60 / bpm, beat 0 at clipTime, the tap run restarted. Returns the tempo
// text ("%0.2f").
struct ClockState;
std::string SetTempoAsTapped(ClockState& clock, double bpm, double clipTime);
