/*
 * Turns each call on the performance actions interface into a short text line, so that a test can
 * compare a whole run of calls with a list of strings. Each override builds its line from a fixed
 * word and its arguments, using the private helpers for numbers, wide names and optional switches,
 * and hands it to one append function. The public list is the only state: it grows with each call
 * and is never cleared here, so an expected list holds everything since construction.
 */
#pragma once
// A fake of the performance actions that writes every action as one line of
// text, in the order they came.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "PerformanceActions.h"

// The exact wording, spaces included, is what tests compare, so changing a word or a number format
// here breaks their expected strings.
class Recorder : public PerformanceActions {
public:
    std::vector<std::string> lines;

    // A bool goes through to_string as an int, so true gives "play 1" and false "play 0".
    void Play(bool playing) override { Add("play " + std::to_string(playing)); }
    void Tap(double t) override { Add("tap " + Num(t)); }
    void SetBpm(double bpm, double t) override { Add("bpm " + Num(bpm) + " " + Num(t)); }
    void ClearBeat() override { Add("clearbeat"); }
    void SetBeatCount(int count) override { Add("beatcount " + std::to_string(count)); }
    void SetPosition(double p) override { Add("position " + Num(p)); }
    void LoadSequence(const std::wstring& name) override { Add("sequence " + Narrow(name)); }
    void JumpToKeyframe(const std::wstring& name) override { Add("keyframe " + Narrow(name)); }
    // With no port the line ends after the switch: "stream 1", against "stream 1 8080" when a port
    // is given.
    void SetStream(bool on, std::optional<int> port) override {
        Add("stream " + std::to_string(on) + (port ? " " + std::to_string(*port) : ""));
    }
    void SetOutput(std::optional<bool> open) override { Add("output" + Maybe(open)); }
    void SetFullScreen(std::optional<bool> on) override { Add("fullscreen" + Maybe(on)); }
    void MarkRangeStart() override { Add("rangestart"); }
    void MarkRangeEnd() override { Add("rangeend"); }
    void SetLoop(bool on) override { Add("loop " + std::to_string(on)); }
    void Undo() override { Add("undo"); }
    void Redo() override { Add("redo"); }
    void LoadStored(bool media, const std::wstring& name) override {
        Add(Where("load", media) + " " + Narrow(name));
    }
    void SaveStored(bool media, const std::wstring& name) override {
        Add(Where("save", media) + " " + Narrow(name));
    }
    void DeleteStored(bool media, const std::wstring& name) override {
        Add(Where("delete", media) + " " + Narrow(name));
    }
    // No name gives the bare word, while an empty name still adds the space, so the two cases stay
    // distinct.
    void AddKeyframe(const std::optional<std::wstring>& name) override {
        Add("addkeyframe" + (name ? " " + Narrow(*name) : ""));
    }
    void RenameKeyframe(int index, const std::wstring& name) override {
        Add("renamekeyframe " + std::to_string(index) + " " + Narrow(name));
    }
    void DeleteKeyframe(int index) override { Add("deletekeyframe " + std::to_string(index)); }
    // The shape's own name starts the line, as in "pingpong 4". The enum value indexes the table,
    // so the names must keep the order of SequenceShape, and a new shape needs its name here or
    // the read runs past the end.
    void ApplyShape(SequenceShape shape, std::optional<int> count) override {
        static const char* const kNames[] = {"rampup", "rampdown", "pingpong", "hold",
                                             "steps",  "random",   "linear"};
        Add(kNames[static_cast<int>(shape)] + (count ? " " + std::to_string(*count) : ""));
    }
    // Same rule as for shapes: the table follows the order of SegmentField. The field comes before
    // the segment, as in "segmentend 2 0.5".
    void SetSegmentValue(int segment, SegmentField field, double value) override {
        static const char* const kNames[] = {"segmentstart", "segmentend", "startpos", "endpos",
                                             "interpolation"};
        Add(std::string(kNames[static_cast<int>(field)]) + " " + std::to_string(segment) + " " +
            Num(value));
    }
    void OpenClip(const std::wstring& path) override { Add("open " + Narrow(path)); }
    void SwitchClip() override { Add("switch"); }
    // The # keeps a cue by number apart from a sequence whose name is that number: "sequence #3"
    // against "sequence 3".
    void LoadSequenceNumber(int n) override { Add("sequence #" + std::to_string(n)); }
    void JumpToKeyframeNumber(int n) override { Add("keyframe #" + std::to_string(n)); }
    void NudgeTempo(bool faster, double t) override {
        Add(std::string(faster ? "faster " : "slower ") + Num(t));
    }
    void ScaleTempo(double factor, double t) override {
        // The table scales by 2 ("double") and 0.5 ("half") only.
        Add((factor > 1.0 ? "double " : "half ") + Num(t));
    }
    void Resync(double t) override { Add("resync " + Num(t)); }
    void Restart(double t) override { Add("restart " + Num(t)); }
    // Written as the enum's number, so reordering the enumerators changes the expected text.
    void SetTempoSource(TempoSource s) override {
        Add("source " + std::to_string(static_cast<int>(s)));
    }
    void SetQuantize(Quantize q) override {
        Add("quantize " + std::to_string(static_cast<int>(q)));
    }
    void Draw(double x0, double y0, double x1, double y1, int buttons) override {
        Add("draw " + Num(x0) + " " + Num(y0) + " " + Num(x1) + " " + Num(y1) + " " +
            std::to_string(buttons));
    }
    void EndDraw() override { Add("drawend"); }

private:
    static std::string Where(const char* verb, bool media) {
        return std::string(verb) + (media ? "media" : "global");
    }
    void Add(std::string line) { lines.push_back(std::move(line)); }
    // %g keeps six significant digits and drops trailing zeros: 2.0 gives "2", and 10.49996 gives
    // "10.5", so times closer than that look equal in a line.
    static std::string Num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // A switch (none) shows as the bare name.
    static std::string Maybe(std::optional<bool> on) { return on ? " " + std::to_string(*on) : ""; }
    // Names in these tests are ASCII but one; that one is shown by code.
    static std::string Narrow(const std::wstring& s) {
        std::string out;
        // Codes from 0x80 up are written in decimal, so é (0xE9) becomes "U+233".
        for (wchar_t c : s)
            out += c < 0x80 ? std::string(1, static_cast<char>(c))
                            : "U+" + std::to_string(static_cast<long>(c));
        return out;
    }
};
