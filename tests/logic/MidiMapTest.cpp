// MIDI bytes into messages, mapping lines into bindings, and messages into
// the commands of the table, without any MIDI system.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MidiMap.h"
#include "RecordingActions.h"

namespace {

using T = MidiMessage::Type;

// Channels here count from 0, as the low half of a status byte does, so channel 3 goes with 0x93.
// Messages with one data byte, such as a program change, leave `d2` at 0, and the comparisons then
// expect `data2` to be 0 as well.
MidiMessage Msg(T type, int channel, int d1, int d2 = 0) {
    MidiMessage m;
    m.type = type;
    m.channel = channel;
    m.data1 = d1;
    m.data2 = d2;
    return m;
}

// One parser sees all the bytes, so anything half read has to survive from one `Feed` call to the
// next. A `piece` of 0 means a single call with everything; it must be told apart, since a step of
// 0 would never end the loop below.
std::vector<MidiMessage> Parse(const std::vector<uint8_t>& bytes, std::size_t piece = 0) {
    MidiParser parser;
    std::vector<MidiMessage> out;
    const auto sink = [&](const MidiMessage& m) { out.push_back(m); };
    if (piece == 0) {
        parser.Feed(bytes.data(), bytes.size(), sink);
    } else {
        // The last piece may be shorter: three bytes in pieces of 2 are fed as 2 and then 1, never
        // past the end of the vector.
        for (std::size_t i = 0; i < bytes.size(); i += piece)
            parser.Feed(bytes.data() + i, std::min(piece, bytes.size() - i), sink);
    }
    return out;
}

TEST(MidiParser, ReadsTheStreamWhateverItsPieces) {
    MidiMessage clock;
    clock.type = T::Clock;
    MidiMessage songPosition;
    songPosition.type = T::SongPosition;
    // The first data byte holds the low seven bits and the second the high seven, so 0x05, 0x02 is
    // 5 + 2 * 128 = 261. Swapping them would give 642.
    songPosition.value = 0x05 | (0x02 << 7);
    // Position 0, the result of the bytes 0xF2, 0, 0. It relies on `value` being 0 in a fresh
    // message.
    MidiMessage songStart;
    songStart.type = T::SongPosition;
    // The data byte is passed on whole, with the piece number in its high half and four bits of
    // the timecode in its low half: 0x36 is piece 3 with the value 6.
    const auto quarter = [](int data) {
        MidiMessage m;
        m.type = T::QuarterFrame;
        m.data1 = data;
        return m;
    };
    // The hour byte keeps its rate bits: 0x21 is rate code 1 with hour 1. Seconds and frames share
    // `value` as seconds * 128 + frames, so 3 seconds and 4 frames are 388.
    const auto fullFrame = [](int hr, int mn, int value) {
        MidiMessage m;
        m.type = T::FullFrame;
        m.data1 = hr;
        m.data2 = mn;
        m.value = value;
        return m;
    };
    // `expected` is the complete output in order, so an empty list means the bytes must yield no
    // message at all.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<MidiMessage> expected;
    };
    // Several cases end in a plain message on purpose: it shows that the parser found its place
    // again after what it skipped. In the quarter frame case the lone 0x37 must vanish, because
    // 0xF1 leaves no running status for it to continue.
    const std::vector<Case> cases = {
        {"note on and off",
         {0x90, 60, 100, 0x80, 60, 0},
         {Msg(T::NoteOn, 0, 60, 100), Msg(T::NoteOff, 0, 60, 0)}},
        {"velocity 0 is a note-off", {0x93, 61, 0}, {Msg(T::NoteOff, 3, 61, 0)}},
        {"running status",
         {0xB1, 7, 10, 7, 20, 8, 30},
         {Msg(T::ControlChange, 1, 7, 10), Msg(T::ControlChange, 1, 7, 20),
          Msg(T::ControlChange, 1, 8, 30)}},
        {"program change takes one byte, and runs on",
         {0xC2, 5, 6},
         {Msg(T::ProgramChange, 2, 5), Msg(T::ProgramChange, 2, 6)}},
        {"realtime inside a message", {0x90, 60, 0xF8, 100}, {clock, Msg(T::NoteOn, 0, 60, 100)}},
        {"sysex skipped, then running status ended",
         {0x90, 60, 1, 0xF0, 1, 2, 3, 0xF7, 61, 2, 0x90, 62, 3},
         {Msg(T::NoteOn, 0, 60, 1), Msg(T::NoteOn, 0, 62, 3)}},
        {"sysex ended by a status without F7",
         {0xF0, 1, 2, 0xB0, 1, 2},
         {Msg(T::ControlChange, 0, 1, 2)}},
        {"truncated message dropped", {0x90, 60, 0xB0, 1, 2}, {Msg(T::ControlChange, 0, 1, 2)}},
        {"data without status", {60, 100, 0x90, 60, 100}, {Msg(T::NoteOn, 0, 60, 100)}},
        {"unknown messages skipped, right length",
         {0xE0, 1, 2, 0xA0, 3, 4, 0xD0, 5, 0xF3, 7, 0xF6, 0xF4, 8, 0xF5, 9, 0x90, 1, 2},
         {Msg(T::NoteOn, 0, 1, 2)}},
        {"timecode quarter frame, no running status after it",
         {0xF1, 0x36, 0x37, 0xF1, 0x70},
         {quarter(0x36), quarter(0x70)}},
        {"timecode full frame, any device",
         {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 2, 3, 4, 0xF7,
          0xF0, 0x7F, 0x10, 0x01, 0x01, 1,    2, 3, 4, 0xF7},
         {fullFrame(0x21, 2, 3 * 128 + 4), fullFrame(1, 2, 3 * 128 + 4)}},
        {"a full frame cut short, or too long, or not ended by F7, is none",
         {0xF0, 0x7F, 0x7F, 0x01, 0x01, 1,    2,    3,    0xF7, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 1, 2,
          3,    4,    5,    0xF7, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 1,    2,    3,    4,    0x90, 1, 2},
         {Msg(T::NoteOn, 0, 1, 2)}},
        {"other universal SysEx is none",
         {0xF0, 0x7F, 0x7F, 0x01, 0x02, 1, 2, 3, 4, 0xF7,
          0xF0, 0x7E, 0x7F, 0x01, 0x01, 1, 2, 3, 4, 0xF7},
         {}},
        {"realtime inside a full frame",
         {0xF0, 0x7F, 0x7F, 0x01, 0xF8, 0x01, 1, 2, 3, 4, 0xF7},
         {clock, fullFrame(1, 2, 3 * 128 + 4)}},
        {"song position", {0xF2, 0x05, 0x02}, {songPosition}},
        {"system common ends running status",
         {0x90, 1, 2, 0xF2, 0, 0, 3, 4},
         {Msg(T::NoteOn, 0, 1, 2), songStart}},
    };
    for (const Case& c : cases) {
        // Whole, byte by byte and in pairs: each split puts the borders between calls elsewhere,
        // inside messages and inside SysEx, and the output must not differ.
        for (std::size_t piece : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(Parse(c.bytes, piece), c.expected);
        }
    }
}

TEST(MidiParser, StartStopContinueAndALongSysexCostNothingKept) {
    std::vector<uint8_t> bytes = {0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF0};
    // 0x11 is below 0x80, so each of these bytes is SysEx data and none can end the message early.
    bytes.insert(bytes.end(), 1 << 20, 0x11);  // a megabyte of SysEx
    bytes.insert(bytes.end(), {0xF7, 0x90, 1, 2});
    const std::vector<MidiMessage> got = Parse(bytes);
    // Six status bytes come before the SysEx data, but only 0xFA, 0xFB and 0xFC give messages;
    // 0xFE, 0xFF and the SysEx give none. With the final note that makes four. The size is
    // asserted because the lines below index into `got`.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, T::Start);
    EXPECT_EQ(got[1].type, T::Continue);
    EXPECT_EQ(got[2].type, T::Stop);
    EXPECT_EQ(got[3], Msg(T::NoteOn, 0, 1, 2));
}

// Catches a parser that keeps a message begun on a port unplugged mid-way:
// the bytes of the port that comes next would complete it.
TEST(MidiParser, AResetForgetsTheMessageBegun) {
    MidiParser parser;
    std::vector<MidiMessage> got;
    const auto sink = [&](const MidiMessage& m) { got.push_back(m); };
    const uint8_t cut[] = {0x90, 60};
    parser.Feed(cut, sizeof cut, sink);
    parser.Reset();
    // Without the reset, 100 would become the velocity of note 60 and a note-on would come out
    // first. After it, 100 is data without a status and is dropped, leaving only the control
    // change.
    const uint8_t next[] = {100, 0xB0, 1, 2};
    parser.Feed(next, sizeof next, sink);
    EXPECT_EQ(got, std::vector<MidiMessage>{Msg(T::ControlChange, 0, 1, 2)});
}

// Catches a learned line in another form than [MidiMap] reads back, a
// channel off by one, and a control bound to a command it cannot drive.
TEST(MidiBinding, LearnsTheControlThatMoved) {
    // A message counts channels from 0 and a line from 1, so channel 15 is written as 16. The
    // value sent plays no part for a controller: `bpm` is learned even from a 0. An empty optional
    // means that this control cannot drive the command, or that the command does not exist.
    const struct {
        const char* key;
        MidiMessage message;
        std::optional<std::string> value;
    } cases[] = {
        {"play", Msg(T::NoteOn, 0, 60, 90), "note 1 60"},
        {"tap", Msg(T::ControlChange, 15, 64, 127), "cc 16 64"},
        {"bpm", Msg(T::ControlChange, 2, 7, 0), "cc 3 7"},
        {"bpm", Msg(T::NoteOn, 2, 7, 1), std::nullopt},  // a number wants a range
        {"sequence 3", Msg(T::ProgramChange, 1, 9), "pc 2 9"},
        {"sequence verse", Msg(T::ControlChange, 1, 9, 3), std::nullopt},
        {"resync", Msg(T::NoteOff, 0, 60, 0), std::nullopt},
        {"nothing", Msg(T::NoteOn, 0, 60, 90), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(LearnedValue(c.key, c.message), c.value);
    }
}

TEST(MidiBinding, ParsesGoodLines) {
    std::string error;
    auto b = ParseMidiBinding("play", "note 1 60", error);
    // This must be an ASSERT, since the next lines dereference `b`; an EXPECT would go on with an
    // empty optional.
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->command->id, CommandId::Play);
    EXPECT_EQ(b->source, MidiBinding::Source::Note);
    // The line says channel 1 and the binding holds 0, the same counting as in a message, so the
    // two can be compared directly.
    EXPECT_EQ(b->channel, 0);
    EXPECT_EQ(b->number, 60);
    // Blanks and tabs around the key and between the words do not matter. Channel 16 and
    // controller 31 are the highest that a 14-bit line may name.
    b = ParseMidiBinding(" position ", "  cc14\t16 31 ", error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->source, MidiBinding::Source::Cc14);
    EXPECT_EQ(b->channel, 15);
    b = ParseMidiBinding("bpm", "enc 2 10 64", error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->source, MidiBinding::Source::Enc64);
    // The name is all that follows the first word of the key, inner space included.
    b = ParseMidiBinding("sequence verse two", "pc 1 3", error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->name, "verse two");
    EXPECT_EQ(b->source, MidiBinding::Source::Program);
}

TEST(MidiBinding, RefusesBadLinesNamingTheKey) {
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"jump", "note 1 60"},           // no such command
        {"open clip.avi", "note 1 60"},  // no file is opened from outside
        {"play", "note 0 60"},           // channel 1..16
        {"play", "note 17 60"},
        {"play", "note 1 128"},  // note 0..127
        {"play", "note 1 -1"},
        {"play", "note 1"},       // too few words
        {"play", "note 1 60 7"},  // too many
        {"play", "key 1 60"},     // unknown message
        {"play", "note one 60"},
        {"play", "note 1 6x"},
        {"position", "cc14 1 32"},  // 14-bit pairs start at 0..31
        {"position", "note 1 60"},  // a number wants a range
        {"bpm", "pc 1 3"},
        {"tap", "enc 1 3"},             // enc only for numbers
        {"position", "cc 1 3 64"},      // 64 only after enc
        {"sequence", "note 1 60"},      // a name is needed
        {"sequence verse", "cc 1 60"},  // a name wants a trigger
        {"play now", "note 1 60"},      // no name taken
        {"play", ""},
    };
    for (const auto& [key, value] : bad) {
        SCOPED_TRACE(key + "=" + value);
        std::string error;
        // The error text is a fresh string for each line, so a message left by the previous case
        // cannot satisfy the checks below.
        EXPECT_FALSE(ParseMidiBinding(key, value, error));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // A key without a space gives `npos`, and `substr` then returns the whole key; "open
        // clip.avi" gives just "open".
        const std::string command = key.substr(0, key.find(' '));
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix, such as "MidiMap open".
        EXPECT_EQ(error.rfind("MidiMap " + command, 0), 0u) << error;
    }
}

// An ASSERT cannot be used in a function that returns a value. A bad line is therefore recorded as
// a failure, and a default binding is returned instead of dereferencing an empty optional.
MidiBinding Bind(const char* key, const char* value) {
    std::string error;
    std::optional<MidiBinding> b = ParseMidiBinding(key, value, error);
    EXPECT_TRUE(b) << error;
    return b ? *b : MidiBinding{};
}

// Runs what the mapper makes of the messages, against a model whose current
// values are given.
std::vector<std::string> Played(MidiMapper& mapper, const std::vector<MidiMessage>& messages,
                                const MidiCurrent& current = {}) {
    // The recorder is new for each call but the mapper is the caller's, so what the mapper
    // remembers about a controller carries over to the next call. The time 5.0 is what shows up in
    // lines such as "tap 5".
    Recorder recorder;
    for (const MidiMessage& m : messages)
        for (const MidiAction& a : mapper.Map(m, 5.0)) RunMidiAction(a, recorder, current);
    return recorder.lines;
}

TEST(MidiMapper, TriggersFireOnNoteOnAndOnACcCrossing64) {
    MidiMapper mapper({Bind("tap", "note 1 61"), Bind("rangestart", "cc 1 20"),
                       Bind("loop", "cc 1 21"), Bind("output", "note 1 62"),
                       Bind("keyframe chorus", "pc 2 7")});
    // Note-off, another channel, another note: nothing.
    EXPECT_EQ(Played(mapper,
                     {Msg(T::NoteOn, 0, 61, 90), Msg(T::NoteOff, 0, 61), Msg(T::NoteOn, 1, 61, 90),
                      Msg(T::NoteOn, 0, 60, 90), Msg(T::NoteOn, 0, 61, 1)}),
              (std::vector<std::string>{"tap 5", "tap 5"}));
    // A fader through 64 and back: once on, once off; no repeats between.
    EXPECT_EQ(Played(mapper, {Msg(T::ControlChange, 0, 20, 10), Msg(T::ControlChange, 0, 20, 64),
                              Msg(T::ControlChange, 0, 20, 100), Msg(T::ControlChange, 0, 20, 63),
                              Msg(T::ControlChange, 0, 20, 64)}),
              (std::vector<std::string>{"rangestart", "rangestart"}));
    // On a command with an on and an off state both crossings count: 127 switches on, 90 is still
    // above 64 and says nothing, 0 switches off. The trigger above stayed silent on its way down.
    EXPECT_EQ(Played(mapper, {Msg(T::ControlChange, 0, 21, 127), Msg(T::ControlChange, 0, 21, 90),
                              Msg(T::ControlChange, 0, 21, 0)}),
              (std::vector<std::string>{"loop 1", "loop 0"}));
    // Velocity 1 is enough for a note to fire. The program change must match in channel and
    // number, so 8 does nothing.
    EXPECT_EQ(Played(mapper, {Msg(T::NoteOn, 0, 62, 1), Msg(T::ProgramChange, 1, 7),
                              Msg(T::ProgramChange, 1, 8)}),
              (std::vector<std::string>{"output", "keyframe chorus"}));
}

TEST(MidiMapper, ANoteSwitchesAToggleFromItsCurrentValue) {
    // A note carries no on or off of its own, so the new state is the opposite of the current one.
    // Without a function for current values, the last check expects the command to be switched on.
    MidiMapper mapper({Bind("play", "note 1 60")});
    const std::vector<MidiMessage> press = {Msg(T::NoteOn, 0, 60, 100)};
    EXPECT_EQ(Played(mapper, press, [](CommandId) { return 0.0; }),
              (std::vector<std::string>{"play 1"}));
    EXPECT_EQ(Played(mapper, press, [](CommandId) { return 1.0; }),
              (std::vector<std::string>{"play 0"}));
    EXPECT_EQ(Played(mapper, press), (std::vector<std::string>{"play 1"}));
}

TEST(MidiMapper, ValuesAreScaledToTheCommandsRange) {
    // The 14-bit value is high * 128 + low, of 16383, scaled to 20..999. High 127 alone is 16256,
    // which gives 991.411; low 127 completes it to 999. A new high part also clears the low one:
    // if the old 127 stayed, the following high 0 would give about 27.589 instead of 20.
    MidiMapper mapper(
        {Bind("position", "cc 1 1"), Bind("beatcount", "cc 1 2"), Bind("bpm", "cc14 1 3")});
    // A beat count is a whole number, so 64 becomes 1 + 99 * 64 / 127 = 50.89 and is rounded to
    // 51.
    EXPECT_EQ(Played(mapper, {Msg(T::ControlChange, 0, 1, 0), Msg(T::ControlChange, 0, 1, 127),
                              Msg(T::ControlChange, 0, 2, 0), Msg(T::ControlChange, 0, 2, 127),
                              Msg(T::ControlChange, 0, 2, 64)}),
              (std::vector<std::string>{"position 0", "position 1", "beatcount 1", "beatcount 100",
                                        "beatcount 51"}));
    // 14 bits: the high part, then the low (controller 3 + 32).
    EXPECT_EQ(Played(mapper, {Msg(T::ControlChange, 0, 3, 127), Msg(T::ControlChange, 0, 35, 127),
                              Msg(T::ControlChange, 0, 3, 0), Msg(T::ControlChange, 0, 35, 0)}),
              (std::vector<std::string>{"bpm 991.411 5", "bpm 999 5", "bpm 20 5", "bpm 20 5"}));
}

TEST(MidiMapper, EncodersStepFromTheCurrentValueAndStopAtTheEnds) {
    // Plain `enc` reads seven bits as a signed step: 1 is +1, 127 is -1, 120 is -8. With 64 as the
    // centre, 66 is +2 and 62 is -2. A step is one beat for the count and 1/128 for the position,
    // so +2 from 0.5 gives 0.515625.
    MidiMapper mapper({Bind("beatcount", "enc 1 4"), Bind("position", "enc 1 5 64")});
    // These values stay fixed, so the steps do not add up: each starts again from 8 or 0.5. From
    // 8, a step of -8 would reach 0 and stops at 1. A step of zero gives no line, hence five lines
    // from six messages.
    const MidiCurrent current = [](CommandId id) { return id == CommandId::BeatCount ? 8.0 : 0.5; };
    EXPECT_EQ(Played(mapper,
                     {Msg(T::ControlChange, 0, 4, 1), Msg(T::ControlChange, 0, 4, 3),
                      Msg(T::ControlChange, 0, 4, 127), Msg(T::ControlChange, 0, 4, 120),
                      Msg(T::ControlChange, 0, 4, 0), Msg(T::ControlChange, 0, 4, 63)},
                     current),
              (std::vector<std::string>{"beatcount 9", "beatcount 11", "beatcount 7", "beatcount 1",
                                        "beatcount 71"}));
    // Here 0 is the largest step back, -64, and takes 0.5 exactly to 0, while 64 is the one that
    // does nothing. The largest step forward, +63, gives 0.5 + 63 / 128 = 0.992188.
    EXPECT_EQ(Played(mapper,
                     {Msg(T::ControlChange, 0, 5, 66), Msg(T::ControlChange, 0, 5, 62),
                      Msg(T::ControlChange, 0, 5, 64), Msg(T::ControlChange, 0, 5, 127),
                      Msg(T::ControlChange, 0, 5, 0)},
                     current),
              (std::vector<std::string>{"position 0.515625", "position 0.484375",
                                        "position 0.992188", "position 0"}));
}

TEST(MidiQueue, MergesByTheRepeatRulesAndStaysBounded) {
    // One binding for each way of merging: taps are kept up to a limit, a position replaces the
    // one before, encoder steps are summed, and switches stay separate up to a limit, since each
    // depends on the state it finds.
    MidiMapper mapper({Bind("tap", "note 1 61"), Bind("position", "cc 1 1"),
                       Bind("beatcount", "enc 1 4"), Bind("play", "note 1 60")});
    MidiQueue queue;
    for (int i = 0; i < 1000; ++i) {
        for (const MidiMessage& m :
             {Msg(T::NoteOn, 0, 61, 100), Msg(T::ControlChange, 0, 1, i % 128),
              Msg(T::ControlChange, 0, 4, 1), Msg(T::NoteOn, 0, 60, 100)})
            for (MidiAction& a : mapper.Map(m, 1.0)) queue.Push(std::move(a));
    }
    Recorder recorder;
    // Current values are asked for here and not when the actions are pushed. The thousand steps of
    // +1 start from 1 and would reach 1001, so they end at 100.
    queue.Drain(recorder, [](CommandId id) { return id == CommandId::BeatCount ? 1.0 : 0.0; });
    // 16 taps, the newest position, the steps summed (to the end of the
    // range), 16 switches each from the value current when it runs (the
    // fake model does not change it).
    std::vector<std::string> expected(16, "tap 1");
    expected.push_back("beatcount 100");
    for (int i = 0; i < 16; ++i) expected.push_back("play 1");
    expected.push_back("position 0.811024");  // 999 % 128 = 103, of 127
    std::vector<std::string> got = recorder.lines;
    // Both lists are sorted, so the test fixes which lines come out and how many, but not the
    // order between the kinds.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // `Drain` must leave nothing behind, or the same actions would run again the next time.
    EXPECT_TRUE(queue.Take().empty());
}

}  // namespace
