#pragma once
// MIDI as the performer's controllers speak it, turned into the commands of
// the table (Commands.h): a parser of the MIDI byte stream, the mapping lines
// of the settings group [MidiMap] and the binding of messages to commands.
// Free of any toolkit and of any MIDI library, so all of it is tested on
// bytes alone. Nothing here opens a file: a name bound to "sequence" or
// "keyframe" is only looked up in the stores already open.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"

// ---- the byte stream ----

struct MidiMessage {
    enum class Type {
        NoteOff,
        NoteOn,  // velocity above 0 (a note-on of velocity 0 is a NoteOff)
        ControlChange,
        ProgramChange,
        // System realtime and song position, for following a clock.
        Clock,
        Start,
        Continue,
        Stop,
        SongPosition,  // value: sixteenth notes since the song's start
        // MIDI Time Code: a quarter frame (data1: its data byte, the piece
        // in the high nibble) and a full frame SysEx (F0 7F dev 01 01 hr mn
        // sc fr F7; data1: hr, the rate in bits 5..6; data2: mn; value:
        // sc * 128 + fr).
        QuarterFrame,
        FullFrame,
    };
    Type type = Type::NoteOn;
    int channel = 0;  // 0..15 (channel messages)
    int data1 = 0;    // note, controller or program
    int data2 = 0;    // velocity or controller value
    int value = 0;    // SongPosition

    bool operator==(const MidiMessage&) const = default;
};

// Takes MIDI bytes as they come, in pieces of any size, and hands out each
// complete message it knows. Running status is followed; realtime bytes
// (0xF8..0xFF) count wherever they come, even inside another message; SysEx
// is skipped without being kept, however long (only a full-frame timecode,
// ten bytes, is read from it); a message cut short by a new status byte,
// data bytes without a status and messages it does not know are dropped.
class MidiParser {
public:
    using Sink = std::function<void(const MidiMessage&)>;
    void Feed(const uint8_t* bytes, std::size_t size, const Sink& sink);
    // Forgets a message begun and the running status: a port unplugged
    // mid-message leaves nothing for the next one's bytes to complete.
    void Reset() { *this = MidiParser{}; }

private:
    void FullFrame(const Sink& sink);
    uint8_t m_status = 0;  // running status, 0 when none
    int m_needed = 0;      // data bytes the status takes
    int m_have = 0;
    uint8_t m_data[2] = {0, 0};
    bool m_sysex = false;
    // The start of the SysEx being skipped, for the full-frame timecode.
    static constexpr std::size_t kSysexHead = 8;
    uint8_t m_sysexHead[kSysexHead] = {};
    std::size_t m_sysexLength = 0;
};

// ---- the mapping ----

struct MidiBinding {
    enum class Source {
        Note,     // note-on fires, note-off is taken and does nothing
        Cc,       // absolute 0..127
        Cc14,     // 14-bit: controller N (0..31) the high part, N + 32 the low
        Enc,      // relative, two's complement: 1..63 up, 127..65 down
        Enc64,    // relative, centred on 64: 65.. up, ..63 down
        Program,  // program change N fires
    };
    const CommandSpec* command = nullptr;
    std::string name;  // the name of "sequence" and "keyframe", as UTF-8
    Source source = Source::Note;
    int channel = 0;  // 0..15
    int number = 0;   // note, controller or program
};

// One line of [MidiMap]: key "<command>" (or "<command> <name>" for the
// commands that take a name), value "note CH N", "cc CH N", "cc14 CH N",
// "enc CH N" (two's complement), "enc CH N 64" (centred on 64) or
// "pc CH N", with CH 1..16. Returns the binding, or nullopt with one line
// naming the key in error.
std::optional<MidiBinding> ParseMidiBinding(std::string_view key, std::string_view value,
                                            std::string& error);

// MIDI learn: the [MidiMap] value that binds the control that sent message
// to the command of key (as ParseMidiBinding takes them): a note or a
// program for a trigger, a CC for a toggle or a number. None when that
// message cannot drive that command (a note for a number, a CC for a name)
// or is no control (a clock, a note-off).
std::optional<std::string> LearnedValue(std::string_view key, const MidiMessage& message);

// What one message asks of the GUI thread.
struct MidiAction {
    enum class Mode {
        Given,   // command holds its arguments, checked
        Switch,  // a toggle without a value: on when it is off, off when on
        Step,    // a relative encoder: steps added to the current value
    };
    Mode mode = Mode::Given;
    Command command;
    double steps = 0.0;
    // Start, Stop or Continue of a clock followed: the clock's own
    // transport, which no quantizing holds back.
    bool transport = false;
};

// The bindings of a mapping and what each control last sent (a 14-bit
// pair's halves, a CC's side of 64).
class MidiMapper {
public:
    explicit MidiMapper(std::vector<MidiBinding> bindings);
    // The actions of one message (several bindings may share a control);
    // clipTime stamps taps and tempi.
    std::vector<MidiAction> Map(const MidiMessage& message, double clipTime);
    std::size_t size() const { return m_bindings.size(); }

private:
    struct State {
        int high = 0, low = 0;  // Cc14
        bool on = false;        // Cc as a toggle or button: above 63
    };
    std::optional<MidiAction> Apply(const MidiBinding& binding, State& state,
                                    const MidiMessage& message, double clipTime);
    std::vector<MidiBinding> m_bindings;
    std::vector<State> m_states;
};

// The current value of a command, for a switch or an encoder's step: a
// toggle 0 or 1, a number in its range; none when not known.
using MidiCurrent = std::function<std::optional<double>(CommandId)>;

// The value one encoder step moves a number command by.
double MidiStepSize(const CommandSpec& spec);

// Actions waiting for the GUI, merged as the remote control's are: the
// newest value of a "newest wins" command replaces the older one, at most
// kMaxQueuedPresses presses or switches of one command, an encoder's steps
// added up. Bounded whatever arrives.
class MidiQueue {
public:
    // Adds an action; true when the queue was empty (the GUI needs waking).
    bool Push(MidiAction action);
    // Takes everything pending, oldest first, and runs it: switches and steps
    // against current; a followed clock's transport on transport when given.
    void Drain(PerformanceActions& actions, const MidiCurrent& current,
               PerformanceActions* transport = nullptr);
    // Takes everything pending, oldest first, without running it.
    std::vector<MidiAction> Take();

private:
    std::mutex m_mutex;
    std::vector<MidiAction> m_entries;
};

// Runs one action: a switch or a step becomes a checked command first.
void RunMidiAction(const MidiAction& action, PerformanceActions& actions,
                   const MidiCurrent& current);
