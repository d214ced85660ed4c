/*
 * Turns raw MIDI bytes into commands of the table in three stages. A parser assembles messages
 * across calls, a mapper compares each message with its bindings and yields actions, and a queue
 * holds the actions until another thread runs them. The stages share no state, and only the queue
 * locks, so calls into one parser or one mapper must not overlap. Actions that depend on a current
 * value, such as switches and encoder steps, travel unresolved and become checked commands only
 * when run. Bindings come from settings lines, and learned controls pass through the same line
 * parser, so both obey one set of rules.
 */
#include "MidiMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// ---- the byte stream ----

namespace {

// Data bytes of a channel message by its status's high nibble.
int ChannelDataBytes(uint8_t status) {
    // The low nibble is the channel and is masked off: 0xC5, a program change on the sixth
    // channel, gives 1. System statuses from 0xF0 up must not be passed here, since Feed sets
    // their lengths itself.
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}

}  // namespace

// All progress is kept in members, so a message may be split anywhere: 90 3C in one call and 64 in
// the next give one NoteOn. The sink is called before Feed returns, once for each completed
// message, in the order they complete.
void MidiParser::Feed(const uint8_t* bytes, std::size_t size, const Sink& sink) {
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            // Realtime: on its own, leaving whatever it interrupted as it was.
            MidiMessage m;
            switch (b) {
            case 0xF8: m.type = MidiMessage::Type::Clock; break;
            case 0xFA: m.type = MidiMessage::Type::Start; break;
            case 0xFB: m.type = MidiMessage::Type::Continue; break;
            case 0xFC: m.type = MidiMessage::Type::Stop; break;
            // Inside this switch, continue goes on to the next byte of the loop, so the sink never
            // sees these bytes.
            default: continue;  // tick, active sensing, reset, undefined
            }
            sink(m);
            continue;
        }
        if (b & 0x80) {
            // A new status ends any message not yet complete (dropped) and
            // any SysEx; system common messages end running status.
            if (m_sysex && b == 0xF7) FullFrame(sink);
            // The full-frame check has to come before these resets, as it reads the length and
            // bytes collected so far.
            m_sysex = b == 0xF0;
            m_sysexLength = 0;
            m_have = 0;
            if (b < 0xF0) {
                m_status = b;
                m_needed = ChannelDataBytes(b);
            } else if (b == 0xF2) {
                m_status = b;
                m_needed = 2;
            } else if (b == 0xF1 || b == 0xF3) {
                m_status = b;
                m_needed = 1;
            } else {
                // With no status, data bytes that follow are dropped until the next status byte.
                // Inside a SysEx, m_sysex is tested first and takes them instead.
                m_status = 0;  // SysEx, its end, tune request, undefined
            }
            continue;
        }
        if (m_sysex) {
            // Kept up to the length of a full frame; any longer is none.
            if (m_sysexLength < kSysexHead) m_sysexHead[m_sysexLength] = b;
            // The count stops at kSysexHead + 1, which is 9. That one extra value tells a SysEx
            // that is too long from one of exactly 8 bytes, and it keeps the counter from growing
            // with the stream.
            if (m_sysexLength <= kSysexHead) ++m_sysexLength;
            continue;
        }
        if (m_status == 0) continue;  // data without a status
        // The index stays within the two bytes of m_data: m_needed is at most 2, and m_have
        // returns to 0 on a complete message and on every status byte below 0xF8.
        m_data[m_have++] = b;
        if (m_have < m_needed) continue;
        // m_status is left set here, which is what makes running status work: 90 3C 64 3E 64 gives
        // two NoteOns from a single status byte.
        m_have = 0;
        const uint8_t status = m_status;
        if (status >= 0xF0) m_status = 0;  // system common runs no status on
        MidiMessage m;
        m.channel = status & 0x0F;
        m.data1 = m_data[0];
        // After a message with one data byte, m_data[1] may still hold a byte of an earlier
        // message, so it is not read.
        m.data2 = m_needed > 1 ? m_data[1] : 0;
        switch (status & 0xF0) {
        case 0x80: m.type = MidiMessage::Type::NoteOff; break;
        case 0x90:
            m.type = m.data2 > 0 ? MidiMessage::Type::NoteOn : MidiMessage::Type::NoteOff;
            break;
        case 0xB0: m.type = MidiMessage::Type::ControlChange; break;
        case 0xC0: m.type = MidiMessage::Type::ProgramChange; break;
        case 0xF0:
            if (status == 0xF1) {
                // Starts afresh because the low nibble of a system status is no channel: 0xF1
                // would otherwise leave channel 1 in the message.
                m = MidiMessage{};
                m.type = MidiMessage::Type::QuarterFrame;
                m.data1 = m_data[0];
                break;
            }
            if (status != 0xF2) continue;  // song select
            m = MidiMessage{};
            m.type = MidiMessage::Type::SongPosition;
            // The low seven bits come first: data bytes 16 and 1 give 16 + 128 = 144.
            m.value = m_data[0] | (m_data[1] << 7);
            break;
        default: continue;  // aftertouch, pitch bend
        }
        sink(m);
    }
}

void MidiParser::FullFrame(const Sink& sink) {
    // F0 7F <device> 01 01 hr mn sc fr F7: the universal real-time message,
    // timecode, full frame; any device.
    const uint8_t* h = m_sysexHead;
    // Neither F0 nor F7 is stored, so the ten bytes on the wire count as 8 here. h[1], the device,
    // is left unchecked on purpose.
    if (m_sysexLength != kSysexHead || h[0] != 0x7F || h[2] != 0x01 || h[3] != 0x01) return;
    MidiMessage m;
    m.type = MidiMessage::Type::FullFrame;
    m.data1 = h[4];
    m.data2 = h[5];
    m.value = h[6] * 128 + h[7];
    sink(m);
}

// ---- the mapping ----

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // The result is a view into the caller's text and must not outlive it; the same holds for the
    // words that Words returns.
    return s;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    s = Trim(s);
    while (!s.empty()) {
        std::size_t end = s.find_first_of(" \t");
        if (end == std::string_view::npos) end = s.size();
        words.push_back(s.substr(0, end));
        s = Trim(s.substr(end));
    }
    return words;
}

std::optional<int> Whole(std::string_view word, int min, int max) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "12x" is refused, as are an empty word and a number too
    // large for an int.
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

bool TakesName(const CommandSpec& spec) {
    return !spec.arguments.empty() && (spec.arguments[0].type == ArgumentType::Text ||
                                       spec.arguments[0].type == ArgumentType::Cue);
}

bool TakesNumber(const CommandSpec& spec) {
    return !spec.arguments.empty() && spec.arguments[0].type == ArgumentType::Number;
}

// Printable for one line about a stranger's key.
std::string Shown(std::string_view text) {
    // Only the first 64 bytes are shown, with control characters as '?', so a line break in a key
    // cannot split the message. Bytes from 0x80 up pass through, which leaves UTF-8 names
    // readable.
    std::string out;
    for (char c : text.substr(0, 64))
        out.push_back(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? c : '?');
    return out;
}

}  // namespace

// The key is checked first, then the value, and the first rule broken sets error. On success error
// is left untouched. The binding keeps a pointer to the command's entry, so that entry must
// outlive it.
std::optional<MidiBinding> ParseMidiBinding(std::string_view key, std::string_view value,
                                            std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = "MidiMap " + Shown(Trim(key)) + ": " + why;
        return std::nullopt;
    };
    key = Trim(key);
    const std::size_t space = key.find_first_of(" \t");
    // Only the first blank separates command and name, so a name may contain blanks itself:
    // "sequence my cue" gives the name "my cue".
    const std::string_view commandName = key.substr(0, space);
    const std::string_view name =
        space == std::string_view::npos ? std::string_view{} : Trim(key.substr(space));
    MidiBinding binding;
    binding.command = FindRemoteCommand(commandName);
    if (!binding.command) return refuse("no such command");
    if (TakesName(*binding.command)) {
        if (name.empty() || !CheckName(name)) return refuse("wants a name of 1..49 characters");
        binding.name = std::string(name);
    } else if (!name.empty()) {
        return refuse("takes no name");
    }
    const std::vector<std::string_view> words = Words(value);
    if (words.size() < 3) return refuse("expected \"note|cc|cc14|enc|pc CH N\"");
    const std::string_view source = words[0];
    int maxNumber = 127;
    if (source == "note") {
        binding.source = MidiBinding::Source::Note;
    } else if (source == "cc") {
        binding.source = MidiBinding::Source::Cc;
    } else if (source == "cc14") {
        binding.source = MidiBinding::Source::Cc14;
        // The low part arrives on number + 32, so 31 is the highest usable number, paired with 63.
        maxNumber = 31;
    } else if (source == "enc") {
        binding.source = MidiBinding::Source::Enc;
    } else if (source == "pc") {
        binding.source = MidiBinding::Source::Program;
    } else {
        return refuse("unknown message \"" + Shown(source) + "\"");
    }
    const std::optional<int> channel = Whole(words[1], 1, 16);
    if (!channel) return refuse("channel must be 1..16");
    const std::optional<int> number = Whole(words[2], 0, maxNumber);
    if (!number) return refuse("number must be 0.." + std::to_string(maxNumber));
    // Settings lines count channels from 1, while messages carry 0..15.
    binding.channel = *channel - 1;
    binding.number = *number;
    // "enc 1 16 64" selects the centred kind. A fourth word other than 64, or one after another
    // source, is refused below.
    if (words.size() == 4 && binding.source == MidiBinding::Source::Enc && words[3] == "64") {
        binding.source = MidiBinding::Source::Enc64;
    } else if (words.size() > 3) {
        return refuse("unexpected \"" + Shown(words[3]) + "\"");
    }
    const bool absolute =
        binding.source == MidiBinding::Source::Cc || binding.source == MidiBinding::Source::Cc14;
    const bool relative =
        binding.source == MidiBinding::Source::Enc || binding.source == MidiBinding::Source::Enc64;
    // A number wants a control with a range; a name, a trigger.
    if (TakesNumber(*binding.command) && !absolute && !relative)
        return refuse("a number wants cc, cc14 or enc");
    if (!TakesNumber(*binding.command) && relative) return refuse("enc sets numbers only");
    if (TakesName(*binding.command) && absolute) return refuse("a name wants note or pc");
    return binding;
}

// Builds the line a user would have typed and lets ParseMidiBinding judge it; the reason for a
// refusal is discarded. A controller is learned as plain "cc", so cc14 and enc have to be written
// by hand.
std::optional<std::string> LearnedValue(std::string_view key, const MidiMessage& message) {
    const char* source = nullptr;
    switch (message.type) {
    case MidiMessage::Type::NoteOn: source = "note"; break;
    case MidiMessage::Type::ControlChange: source = "cc"; break;
    case MidiMessage::Type::ProgramChange: source = "pc"; break;
    default: return std::nullopt;
    }
    // Channel 0 with controller 7 becomes "cc 1 7".
    const std::string value = std::string(source) + " " + std::to_string(message.channel + 1) +
                              " " + std::to_string(message.data1);
    // The line's own rules say what may drive what.
    std::string error;
    if (!ParseMidiBinding(key, value, error)) return std::nullopt;
    return value;
}

// m_states is sized from the member, since the parameter has already been moved from. This needs
// m_bindings to be declared before m_states.
MidiMapper::MidiMapper(std::vector<MidiBinding> bindings)
    : m_bindings(std::move(bindings)), m_states(m_bindings.size()) {}

// Bindings and states are paired by index, so two bindings on one control each keep their own
// state. Actions come out in the order of the bindings.
std::vector<MidiAction> MidiMapper::Map(const MidiMessage& message, double clipTime) {
    std::vector<MidiAction> actions;
    for (std::size_t i = 0; i < m_bindings.size(); ++i)
        if (std::optional<MidiAction> a = Apply(m_bindings[i], m_states[i], message, clipTime))
            actions.push_back(std::move(*a));
    return actions;
}

namespace {

// A checked command from raw arguments, or none when the table refuses them.
std::optional<MidiAction> Given(const CommandSpec& spec, std::vector<RawArgument> args,
                                double clipTime) {
    MidiAction action;
    if (ParseArguments(spec, args, clipTime, action.command) != ParseResult::Accepted)
        return std::nullopt;
    return action;
}

// A trigger (a note-on, a program, a CC going above 63): buttons press,
// names load, toggles without a value switch, a toggle turns on.
std::optional<MidiAction> Trigger(const MidiBinding& b, double clipTime) {
    const CommandSpec& spec = *b.command;
    if (TakesName(spec)) {
        // "sequence 3" is the third cue; other names are names.
        if (spec.arguments[0].type == ArgumentType::Cue)
            if (const std::optional<int> cue = Whole(b.name, 1, kCueCount))
                return Given(spec, {RawArgument::Int(*cue)}, clipTime);
        // A cue name that is a number outside 1..kCueCount also ends up here and is passed on as
        // text.
        return Given(spec, {RawArgument::String(b.name)}, clipTime);
    }
    const ArgumentSpec& first = spec.arguments.front();
    if (first.type == ArgumentType::Button || first.optional) return Given(spec, {}, clipTime);
    // The toggle's present value is not known at this point, so no argument is chosen yet;
    // RunMidiAction does that. Number commands do not get here, as ParseMidiBinding refuses them a
    // note or a program.
    MidiAction action;
    action.mode = MidiAction::Mode::Switch;
    action.command.kind = spec.id;
    action.command.clipTime = clipTime;
    return action;
}

}  // namespace

std::optional<MidiAction> MidiMapper::Apply(const MidiBinding& b, State& state,
                                            const MidiMessage& m, double clipTime) {
    using T = MidiMessage::Type;
    using S = MidiBinding::Source;
    // Clock and timecode messages carry channel 0 and pass this test for bindings on channel 0;
    // the type test in each case then drops them.
    if (m.channel != b.channel) return std::nullopt;
    const CommandSpec& spec = *b.command;
    switch (b.source) {
    case S::Note:
        if (m.type != T::NoteOn || m.data1 != b.number) return std::nullopt;
        return Trigger(b, clipTime);
    case S::Program:
        if (m.type != T::ProgramChange || m.data1 != b.number) return std::nullopt;
        return Trigger(b, clipTime);
    case S::Cc: {
        if (m.type != T::ControlChange || m.data1 != b.number) return std::nullopt;
        if (TakesNumber(spec)) {
            const ArgumentSpec& a = spec.arguments.front();
            // The ends are reached exactly: 0 gives min and 127 gives max. On a range of 0..1, 64
            // gives about 0.504.
            return Given(spec, {RawArgument::Float(a.min + (a.max - a.min) * m.data2 / 127.0)},
                         clipTime);
        }
        // Toggles and buttons act when the control crosses 64.
        const bool on = m.data2 >= 64;
        // The state starts as off, so a first value below 64 does nothing. The values 10, 70, 90,
        // 20 turn a toggle on at 70 and off at 20, and press a button once, at 70.
        if (on == state.on) return std::nullopt;
        // Stored before the button's early return below, so that letting go is remembered and the
        // next press counts.
        state.on = on;
        const ArgumentSpec& first = spec.arguments.front();
        if (first.type == ArgumentType::Button) {
            if (!on) return std::nullopt;
            return Given(spec, {}, clipTime);
        }
        return Given(spec, {RawArgument::Int(on ? 1 : 0)}, clipTime);
    }
    case S::Cc14: {
        if (m.type != T::ControlChange) return std::nullopt;
        if (m.data1 == b.number) {
            // A new high part starts a new value; its low part follows.
            state.high = m.data2;
            state.low = 0;
        } else if (m.data1 == b.number + 32) {
            state.low = m.data2;
        } else {
            return std::nullopt;
        }
        const ArgumentSpec& a = spec.arguments.front();
        // Each half yields an action at once. On a range of 0..1, a high part of 64 gives 8192 /
        // 16383, about 0.500, and a low part of 127 then refines it to about 0.508. Both halves at
        // 127 give exactly max.
        const double fraction = (state.high * 128 + state.low) / 16383.0;
        return Given(spec, {RawArgument::Float(a.min + (a.max - a.min) * fraction)}, clipTime);
    }
    case S::Enc:
    case S::Enc64: {
        if (m.type != T::ControlChange || m.data1 != b.number) return std::nullopt;
        // For Enc, 1 is one step up and 127 is 127 - 128 = -1. For Enc64, 65 is one step up and 63
        // one down.
        const int steps =
            b.source == S::Enc ? (m.data2 < 64 ? m.data2 : m.data2 - 128) : m.data2 - 64;
        // A step of zero is not harmless: with the current value unknown, RunMidiAction would set
        // the command to the middle of its range.
        if (steps == 0) return std::nullopt;
        MidiAction action;
        action.mode = MidiAction::Mode::Step;
        action.command.kind = spec.id;
        action.command.clipTime = clipTime;
        action.steps = steps;
        return action;
    }
    }
    return std::nullopt;
}

double MidiStepSize(const CommandSpec& spec) {
    if (!TakesNumber(spec)) return 0.0;
    const ArgumentSpec& a = spec.arguments.front();
    // Whole numbers and tempi by one, a fraction by a 128th of its range.
    if (a.rounding != Rounding::AsSent || a.max - a.min > 127) return 1.0;
    // A range of 0..1 moves by 0.0078125 a step, so 128 steps cross it.
    return (a.max - a.min) / 128.0;
}

bool MidiQueue::Push(MidiAction action) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Read before anything is erased. Replacing the only entry empties the list for a moment, but
    // the wake for that entry is still outstanding and no second one is needed.
    const bool wasEmpty = m_entries.empty();
    const CommandId kind = action.command.kind;
    const auto same = [&](const MidiAction& e) { return e.command.kind == kind; };
    if (action.mode == MidiAction::Mode::Step) {
        // Turns add up; an absolute value waiting before them is where they
        // start from, so it is kept.
        const auto isStep = [&](const MidiAction& e) {
            return same(e) && e.mode == MidiAction::Mode::Step;
        };
        const auto step = std::find_if(m_entries.begin(), m_entries.end(), isStep);
        // With 0.5 and a step of +2 waiting, a further +3 leaves 0.5 and a single step of +5.
        if (step != m_entries.end()) {
            // Bounded: far more than any range holds.
            step->steps = std::clamp(step->steps + action.steps, -1e6, 1e6);
            return false;
        }
    } else if (action.mode == MidiAction::Mode::Switch ||
               SpecOf(kind).repeat == RepeatRule::OncePerPress) {
        // Every press counts (two switches cancel out), up to the bound.
        if (static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), same)) >=
            kMaxQueuedPresses)
            return false;
    } else {
        // Waiting steps of the command go too, since the new value overrides them: +5 followed by
        // 0.8 leaves just 0.8. The new entry joins at the back, behind other commands already
        // waiting.
        std::erase_if(m_entries, same);
    }
    m_entries.push_back(std::move(action));
    return wasEmpty;
}

std::vector<MidiAction> MidiQueue::Take() {
    std::vector<MidiAction> entries;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping keeps the lock short and leaves the queue empty, so the next Push returns true and
    // asks for a new wake.
    entries.swap(m_entries);
    return entries;
}

void MidiQueue::Drain(PerformanceActions& actions, const MidiCurrent& current,
                      PerformanceActions* transport) {
    // The lock is already released while the actions run, so the MIDI thread can go on pushing,
    // and a command that pushes an action itself does not deadlock. Whatever arrives meanwhile
    // waits for the next Drain.
    for (const MidiAction& action : Take())
        RunMidiAction(action, action.transport && transport ? *transport : actions, current);
}

void RunMidiAction(const MidiAction& action, PerformanceActions& actions,
                   const MidiCurrent& current) {
    const CommandSpec& spec = SpecOf(action.command.kind);
    // An empty current function counts as a value not known. Each action asks anew as it runs, so
    // a second switch can see what the first one changed.
    const std::optional<double> known = current ? current(spec.id) : std::nullopt;
    const bool isKnown = known.has_value();
    const double now = known.value_or(0.0);
    switch (action.mode) {
    case MidiAction::Mode::Given: RunCommand(action.command, actions); return;
    case MidiAction::Mode::Switch: {
        // Not known counts as off: the first press turns it on.
        const bool on = !(isKnown && now >= 0.5);
        if (std::optional<MidiAction> a =
                Given(spec, {RawArgument::Int(on ? 1 : 0)}, action.command.clipTime))
            RunCommand(a->command, actions);
        return;
    }
    case MidiAction::Mode::Step: {
        if (!TakesNumber(spec)) return;
        const ArgumentSpec& a = spec.arguments.front();
        // Not known starts from the middle of the range.
        const double from = isKnown ? now : (a.min + a.max) / 2.0;
        // Clamping makes a turn past the end stop there. On 0..1 from 0.5, 5 steps give about
        // 0.539, while -100 steps give 0.
        const double to = std::clamp(from + action.steps * MidiStepSize(spec), a.min, a.max);
        if (std::optional<MidiAction> g =
                Given(spec, {RawArgument::Float(to)}, action.command.clipTime))
            RunCommand(g->command, actions);
        return;
    }
    }
}
