#pragma once
// The commands of a performance, declared once: each has a name, typed
// arguments with their ranges and a repeat rule, and one dispatcher runs it
// on the performance actions. Keys, the OSC remote and the window's menus
// are only names that map onto these commands (README: "Commands"), so every
// input takes the same arguments by the same rules. Free of any toolkit.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PerformanceActions.h"

enum class CommandId {
    Play,
    Tap,
    Bpm,
    ClearBeat,
    BeatCount,
    Position,
    Sequence,
    Keyframe,
    Stream,
    Output,
    FullScreen,
    RangeStart,
    RangeEnd,
    Loop,
    Undo,
    Redo,
    LoadGlobal,
    LoadMedia,
    SaveGlobal,
    SaveMedia,
    DeleteGlobal,
    DeleteMedia,
    AddKeyframe,
    RenameKeyframe,
    DeleteKeyframe,
    RampUp,
    RampDown,
    PingPong,
    Hold,
    Steps,
    Random,
    Linear,
    SegmentStart,
    SegmentEnd,
    StartPos,
    EndPos,
    Interpolation,
    Open,
    Switch,
    // The tempo at hand: nudged, doubled or halved with the phase kept,
    // the beat moved onto now.
    Faster,
    Slower,
    DoubleTempo,
    HalfTempo,
    Resync,
    Restart,
    // The clock followed (0 own, 1 Link, 2 MIDI clock, 3 MIDI Time Code)
    // and "Quantize:" (0 off, 1 beat, 2 bar).
    Source,
    Quantize,
    // The curve drawn over the picture: a stroke, and the end of a drag.
    Draw,
    DrawEnd,
};

// One command with its arguments checked against its entry of the table.
struct Command {
    using Kind = CommandId;
    Kind kind = Kind::Tap;
    int value = 0;               // a toggle (0, 1), a number rounded to a whole one or a cue
    double number = 0.0;         // a number as it came
    double clipTime = 0.0;       // when it was given (taps and tempi count from then)
    std::wstring name;           // a name (empty for a cue given by number)
    std::optional<int> port;     // the stream's port
    std::size_t given = 0;       // how many arguments came (optional ones may not)
    std::vector<double> points;  // a stroke's coordinates, in order
};

// ---- the table ----

enum class ArgumentType {
    // On or off: the int 0 or 1, or a float 0..1 that is on from 0.5.
    Toggle,
    // A button's state, as a toggle: on (a press) runs the command, off (its
    // release) is taken and does nothing.
    Button,
    // An int or a finite float within min..max (after the rounding).
    Number,
    // Text that the argument's check takes.
    Text,
    // A cue: an int or a whole float 1..max (into value), or text that the
    // argument's check takes (into name).
    Cue,
};

enum class Rounding {
    AsSent,     // kept as it came
    Nearest,    // rounded to the nearest whole number (halves away from 0)
    WholeOnly,  // a whole number, or refused
};

// Where a checked argument goes in Command.
enum class Slot { None, Value, Number, Name, Port, Point };

struct ArgumentSpec {
    ArgumentType type = ArgumentType::Toggle;
    bool optional = false;  // optional arguments come last
    double min = 0.0;
    double max = 0.0;
    Rounding rounding = Rounding::AsSent;
    Slot slot = Slot::None;
    // Text: the text as taken, or none when refused; what it wants, in words.
    std::optional<std::wstring> (*check)(std::string_view utf8) = nullptr;
    const char* wants = nullptr;
};

enum class RepeatRule {
    // Each press runs: a held key's repeats do not, and presses waiting in a
    // queue all run in order, at most kMaxQueuedPresses of one command.
    OncePerPress,
    // A held key's repeats do not run, and a newer one waiting in a queue
    // replaces the older one: only the latest value counts.
    NewestWins,
};

// Presses of one command kept waiting at once; more carry no tempo or
// intent a performer could mean within one turn of the GUI.
constexpr std::size_t kMaxQueuedPresses = 16;

// Who may give a command.
enum class Reach {
    Anywhere,
    // This machine's own inputs alone (the window, its keys and menus):
    // nothing that arrives from outside (the OSC remote, a MIDI map) names
    // a file for the program to open.
    LocalOnly,
};

struct CommandSpec {
    CommandId id;
    const char* name;
    std::vector<ArgumentSpec> arguments;
    RepeatRule repeat;
    Reach reach = Reach::Anywhere;
};

// Every command, in the order of CommandId.
std::span<const CommandSpec> AllCommands();
const CommandSpec& SpecOf(CommandId id);
// The command of that name (exactly, case counts), or null.
const CommandSpec* FindCommand(std::string_view name);
// FindCommand for an input from outside this machine's own controls (the
// OSC remote, MIDI maps): null for a command of Reach::LocalOnly.
const CommandSpec* FindRemoteCommand(std::string_view name);
// What the arguments must be, in words, for a line about a refusal.
std::string DescribeArguments(const CommandSpec& spec);

// Cues by number: the first this many sequences or keyframes.
constexpr int kCueCount = 10;

// The store's name rule: valid UTF-8 of 1..49 characters that XML can hold.
std::optional<std::wstring> CheckName(std::string_view utf8);
// A file name: 1..4095 bytes without a zero byte, in the libraries' wide
// form of file names (any bytes, as the file system holds them).
std::optional<std::wstring> CheckPath(std::string_view bytes);

// ---- checking arguments ----

// One argument as an input delivers it, not yet checked.
struct RawArgument {
    enum class Type { Int, Float, Text, Other };
    Type type = Type::Other;
    double number = 0.0;  // Int, Float
    std::string text;     // Text, as UTF-8 bytes

    static RawArgument Int(int v) { return {Type::Int, static_cast<double>(v), {}}; }
    static RawArgument Float(double v) { return {Type::Float, v, {}}; }
    static RawArgument String(std::string v) { return {Type::Text, 0.0, std::move(v)}; }
};

enum class ParseResult {
    Accepted,  // command holds the checked arguments
    Released,  // a button's release: taken, and nothing to run
    Refused,   // wrong count, type or range
};

// Checks args against spec and fills command (kind, arguments, clipTime).
ParseResult ParseArguments(const CommandSpec& spec, std::span<const RawArgument> args,
                           double clipTime, Command& command);

// ---- running ----

// Runs one checked command on the actions.
void RunCommand(const Command& command, PerformanceActions& actions);
// A command given without arguments (a button, a menu entry), run at once.
void RunCommand(CommandId id, PerformanceActions& actions, double clipTime = 0.0);
