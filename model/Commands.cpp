/*
 * Turns named commands with loosely typed arguments into calls on PerformanceActions. One table
 * gives for each command its name, its arguments with their ranges, and how repeats of it are
 * treated while they wait. ParseArguments checks what was sent against a row of that table and
 * fills a Command, plain data that can be kept until its turn; RunCommand then makes the matching
 * call. RunCommand checks almost nothing itself, so it must be given only a Command for which
 * ParseArguments returned Accepted.
 */
#include "Commands.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "WideUtf8.h"

namespace {

constexpr std::size_t kMaxNameLength = 49;   // the stores' name rule
constexpr std::size_t kMaxPathBytes = 4095;  // PATH_MAX less its terminator

ArgumentSpec Toggle(Slot slot, bool optional = false) {
    ArgumentSpec a;
    a.type = ArgumentType::Toggle;
    a.optional = optional;
    a.slot = slot;
    return a;
}

// Optional, so the bare command counts as a press. The value, if one comes, only tells a press
// from a release: ParseArguments reports a 0 as Released.
ArgumentSpec Button() {
    ArgumentSpec a;
    a.type = ArgumentType::Button;
    a.optional = true;
    return a;
}

// Both limits belong to the range, and ToNumber tests them after the rounding.
ArgumentSpec Number(double min, double max, Rounding rounding, Slot slot, bool optional = false) {
    ArgumentSpec a;
    a.type = ArgumentType::Number;
    a.optional = optional;
    a.min = min;
    a.max = max;
    a.rounding = rounding;
    a.slot = slot;
    return a;
}

// The check does the real work: ParseArguments refuses a text argument whose spec has none. The
// text in wants is only for DescribeArguments.
ArgumentSpec Name(bool optional = false) {
    ArgumentSpec a;
    a.type = ArgumentType::Text;
    a.optional = optional;
    a.slot = Slot::Name;
    a.check = CheckName;
    a.wants = "a name of 1..49 characters";
    return a;
}

// Keyframes are counted in an int.
constexpr double kMaxKeyframeIndex = 2147483647;

// A segment's number (0 the first of at most 32) and a value 0..max; modes
// (0 None .. 4 Hermite) are whole numbers.
std::vector<ArgumentSpec> SegmentValue(double max) {
    // The limit also picks the rounding: a max of 1 is a fraction taken as sent, while the 4 of
    // the modes allows whole numbers only. The segment goes to the command's value and the setting
    // to its number, where RunCommand picks both up.
    return {Number(0, 31, Rounding::WholeOnly, Slot::Value),
            Number(0, max, max > 1 ? Rounding::WholeOnly : Rounding::AsSent, Slot::Number)};
}

// Lands in the same slot as a name but passes CheckPath, as a path may be far longer than the 49
// characters of a name.
ArgumentSpec Path() {
    ArgumentSpec a;
    a.type = ArgumentType::Text;
    a.slot = Slot::Name;
    a.check = CheckPath;
    a.wants = "a file name";
    return a;
}

// A number 1..kCueCount or a name.
ArgumentSpec Cue() {
    // Built on Name, so a text argument keeps the Name slot and CheckName; the limits and rounding
    // set here apply only when a number is sent.
    ArgumentSpec a = Name();
    a.type = ArgumentType::Cue;
    a.min = 1;
    a.max = kCueCount;
    a.rounding = Rounding::WholeOnly;
    a.wants = "a number 1..10 or a name of 1..49 characters";
    return a;
}

// A stroke of the drag editing: from x0 y0 to x1 y1 (0..1 across and up
// the picture; a pointer dragged past its edge goes beyond), and the
// buttons held (1 left, 2 middle, 4 right, 8 Shift).
std::vector<ArgumentSpec> DrawArguments() {
    // Wide enough for a pointer dragged well outside the picture, yet still a finite range. The
    // four coordinates share the Point slot, which appends, so their order here is the order x0,
    // y0, x1, y1 that RunCommand reads back. The 15 is all four button bits together: 1 + 2 + 4 +
    // 8.
    constexpr double kFar = 1e6;
    const ArgumentSpec coordinate = Number(-kFar, kFar, Rounding::AsSent, Slot::Point);
    return {coordinate, coordinate, coordinate, coordinate,
            Number(0, 15, Rounding::WholeOnly, Slot::Value)};
}

using R = RepeatRule;

// Built at the first call and unchanged afterwards, so references, pointers and spans to its rows
// stay valid until the program ends.
const std::vector<CommandSpec>& Table() {
    // The rows as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    static const std::vector<CommandSpec> table = {
        {CommandId::Play, "play", {Toggle(Slot::Value)}, R::NewestWins},
        {CommandId::Tap, "tap", {Button()}, R::OncePerPress},
        {CommandId::Bpm, "bpm", {Number(20, 999, Rounding::AsSent, Slot::Number)}, R::NewestWins},
        {CommandId::ClearBeat, "clearbeat", {Button()}, R::NewestWins},
        {CommandId::BeatCount, "beatcount", {Number(1, 100, Rounding::Nearest, Slot::Value)},
         R::NewestWins},
        {CommandId::Position, "position", {Number(0, 1, Rounding::AsSent, Slot::Number)},
         R::NewestWins},
        {CommandId::Sequence, "sequence", {Cue()}, R::NewestWins},
        {CommandId::Keyframe, "keyframe", {Cue()}, R::NewestWins},
        {CommandId::Stream, "stream",
         {Toggle(Slot::Value), Number(0, 65535, Rounding::WholeOnly, Slot::Port, true)},
         R::NewestWins},
        // Without an argument these switch: two switches waiting must both
        // run, or the second would be lost.
        {CommandId::Output, "output", {Toggle(Slot::Value, true)}, R::OncePerPress},
        {CommandId::FullScreen, "fullscreen", {Toggle(Slot::Value, true)}, R::OncePerPress},
        {CommandId::RangeStart, "rangestart", {Button()}, R::NewestWins},
        {CommandId::RangeEnd, "rangeend", {Button()}, R::NewestWins},
        {CommandId::Loop, "loop", {Toggle(Slot::Value)}, R::NewestWins},
        // Edits: each press is one step of the history, so none is merged.
        {CommandId::Undo, "undo", {Button()}, R::OncePerPress},
        {CommandId::Redo, "redo", {Button()}, R::OncePerPress},
        {CommandId::LoadGlobal, "loadglobal", {Name()}, R::NewestWins},
        {CommandId::LoadMedia, "loadmedia", {Name()}, R::NewestWins},
        {CommandId::SaveGlobal, "saveglobal", {Name()}, R::OncePerPress},
        {CommandId::SaveMedia, "savemedia", {Name()}, R::OncePerPress},
        {CommandId::DeleteGlobal, "deleteglobal", {Name()}, R::OncePerPress},
        {CommandId::DeleteMedia, "deletemedia", {Name()}, R::OncePerPress},
        {CommandId::AddKeyframe, "addkeyframe", {Name(true)}, R::OncePerPress},
        {CommandId::RenameKeyframe, "renamekeyframe",
         {Number(0, kMaxKeyframeIndex, Rounding::WholeOnly, Slot::Value), Name()}, R::OncePerPress},
        {CommandId::DeleteKeyframe, "deletekeyframe",
         {Number(0, kMaxKeyframeIndex, Rounding::WholeOnly, Slot::Value)}, R::OncePerPress},
        {CommandId::RampUp, "rampup", {Button()}, R::OncePerPress},
        {CommandId::RampDown, "rampdown", {Button()}, R::OncePerPress},
        {CommandId::PingPong, "pingpong", {Button()}, R::OncePerPress},
        {CommandId::Hold, "hold", {Button()}, R::OncePerPress},
        {CommandId::Steps, "steps", {Number(1, 32, Rounding::WholeOnly, Slot::Value, true)},
         R::OncePerPress},
        {CommandId::Random, "random",
         {Number(0, 2147483647, Rounding::WholeOnly, Slot::Value, true)}, R::OncePerPress},
        {CommandId::Linear, "linear", {Button()}, R::OncePerPress},
        {CommandId::SegmentStart, "segmentstart", SegmentValue(1), R::OncePerPress},
        {CommandId::SegmentEnd, "segmentend", SegmentValue(1), R::OncePerPress},
        {CommandId::StartPos, "startpos", SegmentValue(1), R::OncePerPress},
        {CommandId::EndPos, "endpos", SegmentValue(1), R::OncePerPress},
        {CommandId::Interpolation, "interpolation", SegmentValue(4),
         R::OncePerPress},
        {CommandId::Open, "open", {Path()}, R::NewestWins, Reach::LocalOnly},
        {CommandId::Switch, "switch", {Button()}, R::NewestWins},
        // Each press moves the tempo: two waiting presses are two steps.
        {CommandId::Faster, "faster", {Button()}, R::OncePerPress},
        {CommandId::Slower, "slower", {Button()}, R::OncePerPress},
        {CommandId::DoubleTempo, "double", {Button()}, R::OncePerPress},
        {CommandId::HalfTempo, "half", {Button()}, R::OncePerPress},
        {CommandId::Resync, "resync", {Button()}, R::NewestWins},
        {CommandId::Restart, "restart", {Button()}, R::NewestWins},
        {CommandId::Source, "source", {Number(0, 3, Rounding::Nearest, Slot::Value)},
         R::NewestWins},
        {CommandId::Quantize, "quantize", {Number(0, 2, Rounding::Nearest, Slot::Value)},
         R::NewestWins},
        // Strokes go in order, each one: a drag is their path.
        {CommandId::Draw, "draw", DrawArguments(), R::OncePerPress},
        {CommandId::DrawEnd, "drawend", {Button()}, R::OncePerPress},
    };
    // clang-format on
    return table;
}

// %g drops the trailing zeros that std::to_string would leave: 20 gives "20", not "20.000000". It
// keeps six significant digits, so 65535 is written in full, but 2147483647 becomes "2.14748e+09".
std::string Decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A toggle: the ints 0 and 1, or a float 0..1 that is on from 0.5.
std::optional<bool> ToToggle(const RawArgument& arg) {
    if (arg.type == RawArgument::Type::Int) {
        // An int has to be exactly 0 or 1; only a float may lie between them.
        if (arg.number != 0.0 && arg.number != 1.0) return std::nullopt;
    } else if (arg.type != RawArgument::Type::Float) {
        return std::nullopt;
    }
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(arg.number >= 0.0 && arg.number <= 1.0)) return std::nullopt;
    return arg.number >= 0.5;
}

// A number within the argument's range after its rounding.
std::optional<double> ToNumber(const ArgumentSpec& spec, const RawArgument& arg) {
    if (arg.type != RawArgument::Type::Int && arg.type != RawArgument::Type::Float)
        return std::nullopt;
    double value = arg.number;
    // NaN has to go here: both comparisons of the range test below are false for it, so an
    // argument taken as sent would let it through.
    if (!std::isfinite(value)) return std::nullopt;
    switch (spec.rounding) {
    case Rounding::AsSent: break;
    // Rounding comes before the range test, so for a range of 1..100 a 0.5 becomes 1 and is taken,
    // 100.4 becomes 100, and 100.5 becomes 101 and is refused.
    case Rounding::Nearest: value = std::round(value); break;
    case Rounding::WholeOnly:
        // A float such as 3.0 passes; 2.5 is refused rather than rounded.
        if (value != std::floor(value)) return std::nullopt;
        break;
    }
    if (value < spec.min || value > spec.max) return std::nullopt;
    return value;
}

// Puts a checked number where RunCommand will look for it. The casts to int cannot overflow,
// because the largest limit the table gives for Value or Port is 2147483647; a new row has to keep
// to that.
void Store(Slot slot, double value, Command& command) {
    switch (slot) {
    case Slot::Value: command.value = static_cast<int>(value); break;
    case Slot::Number: command.number = value; break;
    case Slot::Port: command.port = static_cast<int>(value); break;
    // Appends, so the arguments must be stored in the order they came.
    case Slot::Point: command.points.push_back(value); break;
    // A name is text, which ParseArguments puts in place itself.
    case Slot::Name:
    case Slot::None: break;
    }
}

}  // namespace

std::span<const CommandSpec> AllCommands() { return Table(); }

// Uses the id as the row number, so the rows must stand in the order of CommandId. A command added
// or moved in one has to be added or moved at the same place in the other, or this returns another
// command's rules.
const CommandSpec& SpecOf(CommandId id) { return Table()[static_cast<std::size_t>(id)]; }

// The match is exact, including case. Null means that no command has this name.
const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec& spec : Table())
        if (name == spec.name) return &spec;
    return nullptr;
}

// A command marked LocalOnly, such as "open", gives null just as an unknown name does, so a caller
// cannot tell the two apart.
const CommandSpec* FindRemoteCommand(std::string_view name) {
    const CommandSpec* spec = FindCommand(name);
    return spec && spec->reach == Reach::Anywhere ? spec : nullptr;
}

// Builds the text from the same specs ParseArguments checks, so the two cannot drift apart. For
// "stream" it gives "an int 0 or 1, or a float 0..1, then optionally a number 0..65535, whole".
std::string DescribeArguments(const CommandSpec& spec) {
    if (spec.arguments.empty()) return "no arguments";
    std::string text;
    for (std::size_t i = 0; i < spec.arguments.size(); ++i) {
        const ArgumentSpec& a = spec.arguments[i];
        if (i > 0) text += ", then ";
        if (a.optional) text += i == 0 ? "no arguments or " : "optionally ";
        switch (a.type) {
        case ArgumentType::Toggle:
        case ArgumentType::Button: text += "an int 0 or 1, or a float 0..1"; break;
        case ArgumentType::Number:
            text += "a number " + Decimal(a.min) + ".." + Decimal(a.max);
            if (a.rounding == Rounding::WholeOnly) text += ", whole";
            break;
        case ArgumentType::Text:
        case ArgumentType::Cue: text += a.wants ? a.wants : "a string"; break;
        }
    }
    return text;
}

// XML can hold tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD and U+10000..U+10FFFF.
std::optional<std::wstring> CheckName(std::string_view utf8) {
    // Decodes strictly and refuses the whole name at the first bad byte instead of replacing it.
    // Each code point becomes one wchar_t, 32 bits wide on Linux, so the limit of 49 counts code
    // points and not bytes.
    std::wstring name;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        // The lead byte gives the number of bytes that follow and the top bits of the value. For
        // E2 82 AC, more is 2 and c goes from 0x02 to 0x82 to 0x20AC, the euro sign.
        uint32_t c = *p;
        int more = 0;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            more = 3;
        } else {
            // A continuation byte with no lead byte before it, or F8 and above, which start no
            // sequence in UTF-8.
            return std::nullopt;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            // The end is tested before the byte is read, so a sequence cut short at the end of the
            // text is refused without reading past it.
            if (p >= end || (*p & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (*p & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Indexed by the number of following bytes: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach, and is refused as overlong.
        if (c < kMinimum[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF)
            return std::nullopt;
        name.push_back(static_cast<wchar_t>(c));
        // Tested inside the loop, so a very long text is given up at its 50th character.
        if (name.size() > kMaxNameLength) return std::nullopt;
    }
    // RunCommand relies on this: for a cue, an empty name there means that a number was sent.
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::wstring> CheckPath(std::string_view bytes) {
    // The system ends a path at its first NUL, so a path with one inside would name a different
    // file from the one sent.
    if (bytes.empty() || bytes.size() > kMaxPathBytes || bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    return tamber::wideFromPathBytes(bytes);
}

ParseResult ParseArguments(const CommandSpec& spec, std::span<const RawArgument> args,
                           double clipTime, Command& command) {
    // Clears everything first, so a Command used again keeps no name or points from the time
    // before. After Refused it may be half filled and must not be run.
    command = Command{};
    command.kind = spec.id;
    command.clipTime = clipTime;
    // Lets RunCommand tell an argument left out from one sent as 0.
    command.given = args.size();
    if (args.size() > spec.arguments.size()) return ParseResult::Refused;
    // Arguments go by position, so only those at the end can be left out, and each of them has to
    // be optional.
    for (std::size_t i = args.size(); i < spec.arguments.size(); ++i)
        if (!spec.arguments[i].optional) return ParseResult::Refused;
    bool released = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ArgumentSpec& a = spec.arguments[i];
        switch (a.type) {
        case ArgumentType::Toggle:
        case ArgumentType::Button: {
            const std::optional<bool> on = ToToggle(args[i]);
            if (!on) return ParseResult::Refused;
            // A control that sends 1 when pressed and 0 when let go thus acts once. Parsing goes
            // on all the same, so that Released is returned only when every argument was valid.
            if (a.type == ArgumentType::Button && !*on) released = true;
            Store(a.slot, *on ? 1 : 0, command);
            break;
        }
        case ArgumentType::Number: {
            const std::optional<double> value = ToNumber(a, args[i]);
            if (!value) return ParseResult::Refused;
            Store(a.slot, *value, command);
            break;
        }
        case ArgumentType::Cue:
            if (args[i].type != RawArgument::Type::Text) {
                const std::optional<double> value = ToNumber(a, args[i]);
                if (!value) return ParseResult::Refused;
                // Stored directly, since a cue's slot is Name and Store would drop the number. The
                // name stays empty, which is how RunCommand knows to go by number.
                command.value = static_cast<int>(*value);
                break;
            }
            [[fallthrough]];
        case ArgumentType::Text: {
            // A cue sent as text arrives here as well and is checked like any other name.
            if (args[i].type != RawArgument::Type::Text || !a.check) return ParseResult::Refused;
            std::optional<std::wstring> text = a.check(args[i].text);
            if (!text) return ParseResult::Refused;
            if (a.slot == Slot::Name) command.name = std::move(*text);
            break;
        }
        }
    }
    return released ? ParseResult::Released : ParseResult::Accepted;
}

// Reads only the fields that the command's slots filled; the ranges were settled by ParseArguments
// and are not tested again.
void RunCommand(const Command& command, PerformanceActions& actions) {
    const bool on = command.value != 0;
    // An optional toggle that did not come switches.
    const std::optional<bool> wanted = command.given ? std::optional<bool>(on) : std::nullopt;
    // For a lone optional number: "random 0" passes on 0, while a bare "random" passes on nothing
    // and leaves the choice to the action.
    const auto given = [&](int v) { return command.given ? std::optional<int>(v) : std::nullopt; };
    // The segment's number is in value and the new setting in number, as SegmentValue laid them
    // out.
    const auto segment = [&](SegmentField field) {
        actions.SetSegmentValue(command.value, field, command.number);
    };
    switch (command.kind) {
    case CommandId::Play: actions.Play(on); break;
    case CommandId::Tap: actions.Tap(command.clipTime); break;
    case CommandId::Bpm: actions.SetBpm(command.number, command.clipTime); break;
    case CommandId::ClearBeat: actions.ClearBeat(); break;
    case CommandId::BeatCount: actions.SetBeatCount(command.value); break;
    case CommandId::Position: actions.SetPosition(command.number); break;
    case CommandId::Sequence:
        // CheckName refuses empty names, so an empty one can only mean that the cue came as a
        // number.
        if (command.name.empty())
            actions.LoadSequenceNumber(command.value);
        else
            actions.LoadSequence(command.name);
        break;
    case CommandId::Keyframe:
        if (command.name.empty())
            actions.JumpToKeyframeNumber(command.value);
        else
            actions.JumpToKeyframe(command.name);
        break;
    // When no port was sent, this is the value a fresh Command starts with.
    case CommandId::Stream: actions.SetStream(on, command.port); break;
    case CommandId::Output: actions.SetOutput(wanted); break;
    case CommandId::FullScreen: actions.SetFullScreen(wanted); break;
    case CommandId::RangeStart: actions.MarkRangeStart(); break;
    case CommandId::RangeEnd: actions.MarkRangeEnd(); break;
    case CommandId::Loop: actions.SetLoop(on); break;
    case CommandId::Undo: actions.Undo(); break;
    case CommandId::Redo: actions.Redo(); break;
    // In these six calls the flag picks the store: false for the global one, true for the media
    // one.
    case CommandId::LoadGlobal: actions.LoadStored(false, command.name); break;
    case CommandId::LoadMedia: actions.LoadStored(true, command.name); break;
    case CommandId::SaveGlobal: actions.SaveStored(false, command.name); break;
    case CommandId::SaveMedia: actions.SaveStored(true, command.name); break;
    case CommandId::DeleteGlobal: actions.DeleteStored(false, command.name); break;
    case CommandId::DeleteMedia: actions.DeleteStored(true, command.name); break;
    case CommandId::AddKeyframe:
        // Goes by given, so that a bare "addkeyframe" passes no name at all rather than an empty
        // one.
        actions.AddKeyframe(command.given ? std::optional<std::wstring>(command.name)
                                          : std::nullopt);
        break;
    case CommandId::RenameKeyframe: actions.RenameKeyframe(command.value, command.name); break;
    case CommandId::DeleteKeyframe: actions.DeleteKeyframe(command.value); break;
    case CommandId::RampUp: actions.ApplyShape(SequenceShape::RampUp, std::nullopt); break;
    case CommandId::RampDown: actions.ApplyShape(SequenceShape::RampDown, std::nullopt); break;
    case CommandId::PingPong: actions.ApplyShape(SequenceShape::PingPong, std::nullopt); break;
    case CommandId::Hold: actions.ApplyShape(SequenceShape::Hold, std::nullopt); break;
    case CommandId::Steps: actions.ApplyShape(SequenceShape::Steps, given(command.value)); break;
    case CommandId::Random: actions.ApplyShape(SequenceShape::Random, given(command.value)); break;
    case CommandId::Linear: actions.ApplyShape(SequenceShape::Linear, std::nullopt); break;
    case CommandId::SegmentStart: segment(SegmentField::Start); break;
    case CommandId::SegmentEnd: segment(SegmentField::End); break;
    case CommandId::StartPos: segment(SegmentField::StartPos); break;
    case CommandId::EndPos: segment(SegmentField::EndPos); break;
    case CommandId::Interpolation: segment(SegmentField::Interpolation); break;
    case CommandId::Open: actions.OpenClip(command.name); break;
    case CommandId::Switch: actions.SwitchClip(); break;
    case CommandId::Faster: actions.NudgeTempo(true, command.clipTime); break;
    case CommandId::Slower: actions.NudgeTempo(false, command.clipTime); break;
    case CommandId::DoubleTempo: actions.ScaleTempo(2.0, command.clipTime); break;
    case CommandId::HalfTempo: actions.ScaleTempo(0.5, command.clipTime); break;
    case CommandId::Resync: actions.Resync(command.clipTime); break;
    case CommandId::Restart: actions.Restart(command.clipTime); break;
    // In range: the table's limits are the enumerations' own.
    case CommandId::Source: actions.SetTempoSource(static_cast<TempoSource>(command.value)); break;
    case CommandId::Quantize: actions.SetQuantize(static_cast<Quantize>(command.value)); break;
    case CommandId::Draw:
        // ParseArguments always delivers four coordinates, as none of them is optional. The test
        // covers a Command filled in some other way, where indexing would run past the end of the
        // vector.
        if (command.points.size() == 4)
            actions.Draw(command.points[0], command.points[1], command.points[2], command.points[3],
                         command.value);
        break;
    case CommandId::DrawEnd: actions.EndDraw(); break;
    }
}

// Runs a command as if it had been sent without arguments: Output and FullScreen switch, and
// buttons count as pressed. A command that needs an argument, such as Bpm, is refused by
// ParseArguments, and then nothing happens and the caller is not told.
void RunCommand(CommandId id, PerformanceActions& actions, double clipTime) {
    Command command;
    if (ParseArguments(SpecOf(id), {}, clipTime, command) == ParseResult::Accepted)
        RunCommand(command, actions);
}
