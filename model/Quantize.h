#pragma once
// Quantized cues: recalls of a sequence, keyframe jumps and play or stop,
// asked for at any moment, carried out on the next boundary of the beat
// (a beat, or a bar of "Beat Count:" beats), whatever drives the beat (taps,
// a typed tempo, Link, a MIDI clock). The other actions go straight through.
//
// A decorator of the performance actions: every input hands its commands to
// it in place of the performance, and the timer's tick runs what is due
// before the frame clock picks the tick's frame. Toolkit-free; time enters
// as seconds of the clip clock through the clock given, so tests drive it
// with a fake one. GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PerformanceActions.h"

class QuantizedActions : public PerformanceActions {
public:
    // Seconds of the clip clock now.
    using Clock = std::function<double()>;
    // Borrows target, which outlives this.
    QuantizedActions(PerformanceActions& target, Clock clock);

    void SetMode(Quantize mode) { m_mode = mode; }
    Quantize Mode() const { return m_mode; }

    // The beat as it is now: its period (0: none) and beat 0 in clip-clock
    // seconds, and the beats of a bar. Runs, oldest first, what waits for a
    // boundary that the beat has crossed since it was asked for; everything
    // when quantizing is off or there is no beat to follow.
    void Tick(double now, double beatPeriod, double beatOrigin, int beatCount);
    // Actions waiting for their boundary.
    std::size_t Pending() const { return m_pending.size(); }

    // Quantized: a newer one of the same kind (a cue, a keyframe, play)
    // replaces the one waiting, so at most three wait.
    void Play(bool playing) override;
    void LoadSequence(const std::wstring& name) override;
    void LoadSequenceNumber(int number) override;
    void JumpToKeyframe(const std::wstring& name) override;
    void JumpToKeyframeNumber(int number) override;

    // Straight through.
    void Tap(double clipTime) override { m_target.Tap(clipTime); }
    void SetBpm(double bpm, double clipTime) override { m_target.SetBpm(bpm, clipTime); }
    void ClearBeat() override { m_target.ClearBeat(); }
    void SetBeatCount(int count) override { m_target.SetBeatCount(count); }
    void SetPosition(double position) override { m_target.SetPosition(position); }
    void SetStream(bool on, std::optional<int> port) override { m_target.SetStream(on, port); }
    void SetOutput(std::optional<bool> open) override { m_target.SetOutput(open); }
    void SetFullScreen(std::optional<bool> on) override { m_target.SetFullScreen(on); }
    void MarkRangeStart() override { m_target.MarkRangeStart(); }
    void MarkRangeEnd() override { m_target.MarkRangeEnd(); }
    void SetLoop(bool on) override { m_target.SetLoop(on); }
    void NudgeTempo(bool faster, double clipTime) override {
        m_target.NudgeTempo(faster, clipTime);
    }
    void ScaleTempo(double factor, double clipTime) override {
        m_target.ScaleTempo(factor, clipTime);
    }
    void Resync(double clipTime) override { m_target.Resync(clipTime); }
    void Restart(double clipTime) override { m_target.Restart(clipTime); }
    void SetTempoSource(TempoSource source) override { m_target.SetTempoSource(source); }
    // The model holds the mode; its view hands it back through SetMode.
    void SetQuantize(Quantize mode) override { m_target.SetQuantize(mode); }
    void Draw(double x0, double y0, double x1, double y1, int buttons) override {
        m_target.Draw(x0, y0, x1, y1, buttons);
    }
    void EndDraw() override { m_target.EndDraw(); }
    // Edits and clip changes are not cues: at once.
    void Undo() override { m_target.Undo(); }
    void Redo() override { m_target.Redo(); }
    void LoadStored(bool media, const std::wstring& name) override {
        m_target.LoadStored(media, name);
    }
    void SaveStored(bool media, const std::wstring& name) override {
        m_target.SaveStored(media, name);
    }
    void DeleteStored(bool media, const std::wstring& name) override {
        m_target.DeleteStored(media, name);
    }
    void AddKeyframe(const std::optional<std::wstring>& name) override {
        m_target.AddKeyframe(name);
    }
    void RenameKeyframe(int index, const std::wstring& name) override {
        m_target.RenameKeyframe(index, name);
    }
    void DeleteKeyframe(int index) override { m_target.DeleteKeyframe(index); }
    void ApplyShape(SequenceShape shape, std::optional<int> count) override {
        m_target.ApplyShape(shape, count);
    }
    void SetSegmentValue(int segment, SegmentField field, double value) override {
        m_target.SetSegmentValue(segment, field, value);
    }
    void OpenClip(const std::wstring& path) override { m_target.OpenClip(path); }
    void SwitchClip() override { m_target.SwitchClip(); }

private:
    enum class Kind { Cue, Keyframe, Play };
    struct Entry {
        Kind kind;
        double asked;  // clip-clock seconds
        std::function<void(PerformanceActions&)> run;
    };
    void Hold(Kind kind, std::function<void(PerformanceActions&)> run);

    PerformanceActions& m_target;
    Clock m_clock;
    Quantize m_mode = Quantize::Off;
    std::vector<Entry> m_pending;
};
