// The command table: its argument checks per type, the dispatcher reaching
// each action, and the repeat rules of the remote's queue.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Commands.h"
#include "OscRemote.h"
#include "RecordingActions.h"

namespace {

using A = RawArgument;

const std::string kRefused = "(refused)";
const std::string kReleased = "(released)";

// Parses name's arguments stamped 3.25 and runs them: the action's line, or
// kRefused / kReleased.
std::string RunNamed(const std::string& name, const std::vector<A>& args) {
    const CommandSpec* spec = FindCommand(name);
    if (!spec) return "(no command)";
    Command command;
    switch (ParseArguments(*spec, args, 3.25, command)) {
    case ParseResult::Refused: return kRefused;
    case ParseResult::Released: return kReleased;
    case ParseResult::Accepted: break;
    }
    Recorder recorder;
    RunCommand(command, recorder);
    if (recorder.lines.size() != 1) return "(" + std::to_string(recorder.lines.size()) + " lines)";
    return recorder.lines[0];
}

A Text(const std::string& s) { return A::String(s); }
A Other() { return A{}; }

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Catches a bound, a rounding or a type that is taken wrongly, a count of
// arguments that is not checked, and a value that reaches its action changed.
TEST(Commands, ArgumentsAreCheckedByTheirType) {
    struct Case {
        std::string name;
        std::vector<A> args;
        std::string expected;
    };
    const Case cases[] = {
        // A toggle: the ints 0 and 1, floats 0..1 on from 0.5.
        {"play", {A::Int(1)}, "play 1"},
        {"play", {A::Int(0)}, "play 0"},
        {"play", {A::Int(2)}, kRefused},
        {"play", {A::Int(-1)}, kRefused},
        {"play", {A::Float(0.5)}, "play 1"},
        {"play", {A::Float(0.4999)}, "play 0"},
        {"play", {A::Float(-0.0)}, "play 0"},
        {"play", {A::Float(1.0001)}, kRefused},
        {"play", {A::Float(kNan)}, kRefused},
        {"play", {A::Float(kInf)}, kRefused},
        {"play", {Text("1")}, kRefused},
        {"play", {Other()}, kRefused},
        {"play", {}, kRefused},
        {"play", {A::Int(1), A::Int(1)}, kRefused},
        {"loop", {A::Float(0.75)}, "loop 1"},
        // An optional toggle: none switches.
        {"output", {}, "output"},
        {"output", {A::Int(0)}, "output 0"},
        {"fullscreen", {A::Float(1)}, "fullscreen 1"},
        {"fullscreen", {A::Int(1), A::Int(1)}, kRefused},
        // A button: a press runs, a release is taken and does nothing.
        {"tap", {}, "tap 3.25"},
        {"tap", {A::Int(1)}, "tap 3.25"},
        {"tap", {A::Float(0.6)}, "tap 3.25"},
        {"tap", {A::Int(0)}, kReleased},
        {"tap", {A::Float(0.2)}, kReleased},
        {"tap", {A::Int(3)}, kRefused},
        {"tap", {A::Int(1), A::Int(0)}, kRefused},
        {"clearbeat", {A::Float(0)}, kReleased},
        {"rangestart", {}, "rangestart"},
        {"rangeend", {A::Int(1)}, "rangeend"},
        // A number as sent.
        {"bpm", {A::Float(20)}, "bpm 20 3.25"},
        {"bpm", {A::Int(999)}, "bpm 999 3.25"},
        {"bpm", {A::Float(127.5)}, "bpm 127.5 3.25"},
        {"bpm", {A::Float(19.999)}, kRefused},
        {"bpm", {A::Float(999.001)}, kRefused},
        {"bpm", {A::Float(kInf)}, kRefused},
        {"bpm", {A::Float(kNan)}, kRefused},
        {"bpm", {Text("120")}, kRefused},
        {"bpm", {}, kRefused},
        {"position", {A::Float(0)}, "position 0"},
        {"position", {A::Float(1)}, "position 1"},
        {"position", {A::Float(-0.001)}, kRefused},
        // A number rounded to the nearest, the range on the rounded value.
        {"beatcount", {A::Float(0.5)}, "beatcount 1"},
        {"beatcount", {A::Float(0.49)}, kRefused},
        {"beatcount", {A::Float(7.5)}, "beatcount 8"},
        {"beatcount", {A::Float(100.49)}, "beatcount 100"},
        {"beatcount", {A::Float(100.5)}, kRefused},
        {"beatcount", {A::Float(1e30)}, kRefused},
        {"beatcount", {A::Float(-1e30)}, kRefused},
        {"beatcount", {A::Int(-8)}, kRefused},
        // The clock followed and "Quantize:": a choice by its number.
        // A stroke: four coordinates as sent (past the picture's edge too) and
        // the buttons held, a whole number 0..15.
        {"draw",
         {A::Float(0.1), A::Float(0.5), A::Int(1), A::Float(-0.25), A::Int(5)},
         "draw 0.1 0.5 1 -0.25 5"},
        {"draw", {A::Float(0.1), A::Float(0.5), A::Float(0.2), A::Float(0.5)}, kRefused},
        {"draw",
         {A::Float(0.1), A::Float(0.5), A::Float(0.2), A::Float(0.5), A::Int(16)},
         kRefused},
        {"draw",
         {A::Float(0.1), A::Float(0.5), A::Float(0.2), A::Float(0.5), A::Float(1.5)},
         kRefused},
        {"draw",
         {A::String("0.1"), A::Float(0.5), A::Float(0.2), A::Float(0.5), A::Int(1)},
         kRefused},
        {"drawend", {}, "drawend"},
        {"source", {A::Int(0)}, "source 0"},
        {"source", {A::Float(2.4)}, "source 2"},
        {"source", {A::Int(3)}, "source 3"},
        {"source", {A::Int(4)}, kRefused},
        {"source", {A::Int(-1)}, kRefused},
        {"source", {Text("link")}, kRefused},
        {"quantize", {A::Int(2)}, "quantize 2"},
        {"quantize", {A::Float(0.6)}, "quantize 1"},
        {"quantize", {A::Float(2.5)}, kRefused},
        {"quantize", {}, kRefused},
        // A whole number, optional after a toggle.
        {"stream", {A::Int(1)}, "stream 1"},
        {"stream", {A::Int(1), A::Int(0)}, "stream 1 0"},
        {"stream", {A::Int(0), A::Float(65535)}, "stream 0 65535"},
        {"stream", {A::Int(1), A::Float(65534.5)}, kRefused},
        {"stream", {A::Int(1), A::Int(65536)}, kRefused},
        {"stream", {A::Int(1), A::Float(1e10)}, kRefused},
        {"stream", {A::Int(1), Text("7")}, kRefused},
        {"stream", {}, kRefused},
        // Text through its check: a store's name.
        {"sequence", {Text("verse")}, "sequence verse"},
        {"sequence", {Text(std::string(49, 'x'))}, "sequence " + std::string(49, 'x')},
        {"sequence", {Text(std::string(50, 'x'))}, kRefused},
        {"sequence", {Text("")}, kRefused},
        {"sequence", {Text("caf\xc3\xa9")}, "sequence cafU+233"},
        // A character cut short is refused.
        {"sequence", {Text("caf\xc3")}, kRefused},
        {"sequence", {Text(std::string("a\0b", 3))}, kRefused},
        // A cue by number: 1..10, whole; text stays a name.
        {"sequence", {A::Int(3)}, "sequence #3"},
        {"sequence", {A::Int(1)}, "sequence #1"},
        {"sequence", {A::Float(10.0)}, "sequence #10"},
        {"sequence", {A::Int(0)}, kRefused},
        {"sequence", {A::Int(11)}, kRefused},
        {"sequence", {A::Float(2.5)}, kRefused},
        {"keyframe", {A::Int(10)}, "keyframe #10"},
        {"keyframe", {A::Int(-1)}, kRefused},
        {"keyframe", {Text("42")}, "keyframe 42"},
        {"keyframe", {Text("\xed\xa0\x80")}, kRefused},
        // A file name: any bytes but a zero one.
        {"open", {Text("/clips/caf\xc3\xa9.mp4")}, "open /clips/cafU+233.mp4"},
        {"open", {Text("clip.avi")}, "open clip.avi"},
        {"open", {Text("")}, kRefused},
        {"open", {Text(std::string("a\0b", 3))}, kRefused},
        {"open", {Text(std::string(4096, 'x'))}, kRefused},
        {"open", {}, kRefused},
        {"switch", {}, "switch"},
        {"switch", {A::Int(0)}, kReleased},
        // The tempo at hand: buttons, stamped with their moment.
        {"faster", {}, "faster 3.25"},
        {"slower", {A::Int(1)}, "slower 3.25"},
        {"double", {}, "double 3.25"},
        {"half", {}, "half 3.25"},
        {"resync", {}, "resync 3.25"},
        {"restart", {A::Float(1.0)}, "restart 3.25"},
        {"restart", {A::Int(2)}, kRefused},
        // Names are exact.
        {"Play", {A::Int(1)}, "(no command)"},
        {"", {}, "(no command)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " with " + std::to_string(c.args.size()) + " arguments");
        EXPECT_EQ(RunNamed(c.name, c.args), c.expected);
    }
}

// Catches a name check that reads past the end of the text it is given: a
// character cut short by the end is refused even when its bytes go on.
TEST(Commands, NamesEndWhereTheirTextEnds) {
    const std::string bytes = "caf\xc3\xa9";
    EXPECT_EQ(CheckName(bytes), std::wstring(L"caf\u00e9"));
    EXPECT_EQ(CheckName(std::string_view(bytes).substr(0, 4)), std::nullopt);
    EXPECT_EQ(CheckName(std::string_view(bytes).substr(0, 3)), std::wstring(L"caf"));
}

// Catches a table entry filed under the wrong id (SpecOf reads by position)
// and a dispatcher that sends a command to another action: each command,
// given the least its arguments allow, reaches the one action of its name.
TEST(Commands, EachCommandReachesItsOwnAction) {
    for (const CommandSpec& spec : AllCommands()) {
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(&SpecOf(spec.id), &spec);
        EXPECT_EQ(FindCommand(spec.name), &spec);
        std::vector<A> args;
        for (const ArgumentSpec& a : spec.arguments) {
            if (a.optional) break;
            if (a.type == ArgumentType::Text)
                args.push_back(Text("a"));
            else if (a.type == ArgumentType::Number)
                args.push_back(A::Float(a.min));
            else
                args.push_back(A::Int(1));
        }
        const std::string line = RunNamed(spec.name, args);
        EXPECT_EQ(line.substr(0, line.find(' ')), spec.name) << line;
    }
}

// A button or menu entry runs a command without arguments; one that needs
// some does nothing rather than run with made-up values.
TEST(Commands, RunWithoutArgumentsOnlyWhereNoneAreNeeded) {
    Recorder recorder;
    RunCommand(CommandId::Tap, recorder, 1.5);
    RunCommand(CommandId::Output, recorder);
    RunCommand(CommandId::Play, recorder);
    RunCommand(CommandId::BeatCount, recorder);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"tap 1.5", "output"}));
}

// Catches a queue that merges by kind alone: two switches of the output
// waiting must both run (one would leave it the wrong way), presses are
// bounded per command, and a newer value replaces an older one in place of
// its own arrival.
TEST(Commands, TheQueueFollowsEachRepeatRule) {
    struct Step {
        std::string name;
        std::vector<A> args;
        int times = 1;
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> sixteenFull(RemoteQueue::kMaxTaps, "fullscreen");
    const Case cases[] = {
        {{{"output", {}}, {"output", {}}}, {"output", "output"}},
        {{{"play", {A::Int(1)}}, {"output", {}}, {"play", {A::Int(0)}}}, {"output", "play 0"}},
        {{{"fullscreen", {}, 40}}, sixteenFull},
        {{{"sequence", {Text("a")}}, {"beatcount", {A::Int(3)}}, {"sequence", {Text("b")}}},
         {"beatcount 3", "sequence b"}},
        {{{"clearbeat", {}}, {"tap", {}}, {"clearbeat", {}}, {"tap", {}}},
         {"tap 3.25", "clearbeat", "tap 3.25"}},
        {{{"rangestart", {}}, {"rangeend", {}}, {"rangestart", {}}}, {"rangeend", "rangestart"}},
    };
    for (const Case& c : cases) {
        RemoteQueue queue;
        for (const Step& step : c.steps) {
            Command command;
            ASSERT_EQ(ParseArguments(*FindCommand(step.name), step.args, 3.25, command),
                      ParseResult::Accepted);
            for (int i = 0; i < step.times; ++i) queue.Push(command);
        }
        Recorder recorder;
        for (const Command& command : queue.Take()) RunCommand(command, recorder);
        EXPECT_EQ(recorder.lines, c.expected) << c.steps[0].name;
    }
}
