// The performance's edits through the command table and their undo: a drag
// is one step, shapes and typed segment values, and store edits whose undo
// and redo reach the file at once.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Commands.h"
#include "Performance.h"
#include "SequenceShapes.h"
#include "TempDir.h"
#include "clips.h"
#include "kestrine.h"

namespace fs = std::filesystem;
using testsupport::InFolder;

namespace {

class Messages : public PerformanceListener {
public:
    std::vector<std::string> said;
    void EditMessage(const std::string& text) override { said.push_back(text); }
};

// Runs a command line ("savemedia x", "startpos 0 0.5") as the remote
// would; false when the table refuses it.
bool Send(Performance& model, const std::string& name, std::vector<RawArgument> args = {}) {
    const CommandSpec* spec = FindCommand(name);
    Command command;
    if (!spec || ParseArguments(*spec, args, 0.0, command) != ParseResult::Accepted) return false;
    RunCommand(command, model);
    return true;
}

RawArgument Text(const std::string& s) { return RawArgument::String(s); }
RawArgument Num(double v) { return RawArgument::Float(v); }

// What the file holds now: a copy opened as a store of its own (an open of
// the file itself would hand back the open store, not read the disk).
struct OnDisk {
    std::vector<std::wstring> sequences;
    std::vector<std::wstring> keyframes;
    std::vector<double> firstEnds;  // each sequence's step 0 endPos
};

OnDisk ReadBack(const fs::path& file) {
    const fs::path copy = file.parent_path() / "readback.xml";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    OnDisk disk;
    void* store = tbOpen(copy.wstring().c_str(), 0.0, 0);
    wchar_t name[50];
    for (int i = 0; i < tbGetSequenceCount(store); ++i)
        if (tbGetSequenceName(store, i, name, 50)) {
            disk.sequences.push_back(name);
            tbLoadSequence(store, name);
            disk.firstEnds.push_back(tbGetCurrentSeqData(store)->steps[0].endPos);
        }
    for (int i = 0; i < tbGetKeyFrameCount(store); ++i)
        if (tbGetKeyFrameName(store, i, name, 50)) disk.keyframes.push_back(name);
    tbClose(store);
    fs::remove(copy);
    return disk;
}

bool Same(const tbSequence& a, const tbSequence& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Catches a drag recorded per mouse move (undo would take back one stroke
// of it), a drag that changed nothing recorded anyway, and undo or redo that
// do not give back the exact bytes before and after.
TEST(PerformanceEditing, AWholeDragIsOneStep) {
    testsupport::TempDir dir("editing");
    const InFolder here(dir.path());
    Performance model;
    tbSequence* seq = tbGetCurrentSeqData(model.GetGlobalStore());
    ASSERT_NE(seq, nullptr);
    const tbSequence before = *seq;
    DragEdit::DragOptions options;
    options.left = true;
    // Across the start lines of steps 0..9, a stroke at a time.
    for (int i = 0; i < 10; ++i)
        model.DrawStroke({i / 32.0 - 0.01, 0.8}, {(i + 1) / 32.0 - 0.01, 0.8}, options);
    model.EndDrawing();
    const tbSequence after = *seq;
    ASSERT_FALSE(Same(before, after));
    EXPECT_EQ(model.History().UndoCount(), 1u);

    // A drag that edits nothing (no button that edits) is no step.
    DragEdit::DragOptions none;
    none.left = false;
    model.DrawStroke({0.2, 0.1}, {0.6, 0.2}, none);
    model.EndDrawing();
    EXPECT_EQ(model.History().UndoCount(), 1u);

    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_TRUE(Same(*seq, before));
    ASSERT_TRUE(Send(model, "redo"));
    EXPECT_TRUE(Same(*seq, after));

    // The same drag as the command table's strokes (as the canvas and a
    // remote send it) draws the same curve, also one step.
    ASSERT_TRUE(Send(model, "undo"));
    using A = RawArgument;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Send(model, "draw",
                         {A::Float(i / 32.0 - 0.01), A::Float(0.8), A::Float((i + 1) / 32.0 - 0.01),
                          A::Float(0.8), A::Int(kDrawLeft)}));
    ASSERT_TRUE(Send(model, "drawend"));
    EXPECT_TRUE(Same(*seq, after));
    EXPECT_EQ(model.History().UndoCount(), 1u);
}

// Catches a store edit whose undo or redo stays in memory (lost at a crash),
// a deleted sequence put back at the end of the list (the first ten are the
// cues 1..10, so its number would change), a replaced sequence whose undo
// deletes it, and keyframe edits that cannot be taken back.
TEST(PerformanceEditing, StoreEditsAndTheirUndoReachTheFile) {
    testsupport::TempDir dir("editing");
    const InFolder here(dir.path());
    const fs::path clip = testsupport::makeClip(dir.path(), "clip", {32, 24, 40});
    Messages view;
    Performance model;
    model.AddListener(&view);
    ASSERT_TRUE(model.OpenVideo(clip.wstring()));
    tbSequence* seq = tbGetCurrentSeqData(model.GetGlobalStore());
    ASSERT_NE(seq, nullptr);
    const fs::path global = dir / "GLOBAL.xml";
    const fs::path media = dir / "clip.xml";

    for (const char* name : {"a", "b", "c"}) {
        seq->steps[0].endPos = name[0] == 'a' ? 0.25 : 0.5;
        ASSERT_TRUE(Send(model, "saveglobal", {Text(name)}));
    }
    seq->steps[0].endPos = 0.75;
    ASSERT_TRUE(Send(model, "saveglobal", {Text("a")}));  // replaced in place
    EXPECT_EQ(ReadBack(global).firstEnds, (std::vector<double>{0.75, 0.5, 0.5}));
    ASSERT_TRUE(Send(model, "deleteglobal", {Text("a")}));
    EXPECT_EQ(ReadBack(global).sequences, (std::vector<std::wstring>{L"b", L"c"}));

    ASSERT_TRUE(Send(model, "undo"));  // the delete: back first in the list
    OnDisk disk = ReadBack(global);
    EXPECT_EQ(disk.sequences, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(disk.firstEnds, (std::vector<double>{0.75, 0.5, 0.5}));
    ASSERT_TRUE(Send(model, "undo"));  // the replacement: the old "a"
    EXPECT_EQ(ReadBack(global).firstEnds, (std::vector<double>{0.25, 0.5, 0.5}));
    ASSERT_TRUE(Send(model, "undo"));  // saving "c": gone
    EXPECT_EQ(ReadBack(global).sequences, (std::vector<std::wstring>{L"a", L"b"}));
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    EXPECT_EQ(ReadBack(global).sequences, (std::vector<std::wstring>{L"b", L"c"}));

    // Keyframes of the clip's store: added at the frame shown, renamed,
    // deleted, each taken back.
    model.SetFrameRange(0, 39);
    model.SetFrame(10);
    ASSERT_TRUE(Send(model, "addkeyframe"));
    ASSERT_TRUE(Send(model, "addkeyframe", {Text("drop")}));
    ASSERT_TRUE(Send(model, "renamekeyframe", {Num(0), Text("ten")}));
    ASSERT_TRUE(Send(model, "deletekeyframe", {Num(0)}));
    EXPECT_EQ(ReadBack(media).keyframes, (std::vector<std::wstring>{L"drop"}));
    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_EQ(ReadBack(media).keyframes, (std::vector<std::wstring>{L"ten", L"drop"}));
    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_EQ(ReadBack(media).keyframes, (std::vector<std::wstring>{L"10", L"drop"}));
    ASSERT_TRUE(Send(model, "undo"));
    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_TRUE(ReadBack(media).keyframes.empty());
    EXPECT_TRUE(view.said.empty()) << view.said.front();

    // Nothing left to do says so and changes nothing.
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    ASSERT_TRUE(Send(model, "redo"));
    EXPECT_EQ(view.said, (std::vector<std::string>{"Nothing to redo"}));
    EXPECT_EQ(ReadBack(media).keyframes, (std::vector<std::wstring>{L"drop"}));
}

// Catches a load that is not undoable (a cue pressed by mistake would lose
// the edited curve) and a mark of the sequence playing that stays on the
// one undone.
TEST(PerformanceEditing, ALoadIsUndoneWithItsMark) {
    testsupport::TempDir dir("editing");
    const InFolder here(dir.path());
    Performance model;
    tbSequence* seq = tbGetCurrentSeqData(model.GetGlobalStore());
    seq->steps[0].endPos = 0.25;
    ASSERT_TRUE(Send(model, "saveglobal", {Text("low")}));
    seq->steps[0].endPos = 0.9;  // edited, not saved
    const tbSequence edited = *seq;
    ASSERT_TRUE(Send(model, "sequence", {Text("low")}));
    EXPECT_EQ(seq->steps[0].endPos, 0.25);
    EXPECT_EQ(model.LoadedName(), L"low");
    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_TRUE(Same(*seq, edited));
    EXPECT_EQ(model.LoadedName(), L"");
}

// Catches a shape that draws another curve than its name says, and typed
// values taken outside their range or against the segments' order (a
// refusal must change nothing and record no step).
TEST(PerformanceEditing, ShapesAndTypedSegmentValues) {
    testsupport::TempDir dir("editing");
    const InFolder here(dir.path());
    Messages view;
    Performance model;
    model.AddListener(&view);
    void* store = model.GetGlobalStore();
    const auto at = [store](double phase) { return tbGetCurrentPos(store, phase); };
    const struct {
        const char* command;
        std::vector<RawArgument> args;
        std::vector<double> curve;  // at phases 0, 1/4, 1/2, 3/4, 0.999
    } shapes[] = {
        {"rampdown", {}, {1, 0.75, 0.5, 0.25, 0.001}}, {"pingpong", {}, {0, 0.5, 1, 0.5, 0.002}},
        {"steps", {Num(3)}, {0, 0, 0.5, 1, 1}},        {"rampup", {}, {0, 0.25, 0.5, 0.75, 0.999}},
        {"hold", {}, {0.5, 0.5, 0.5, 0.5, 0.5}},  // where the ramp has phase 0.5
    };
    model.MoveCursor(0.5);
    std::size_t steps = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.command);
        ASSERT_TRUE(Send(model, shape.command, shape.args));
        EXPECT_EQ(model.History().UndoCount(), ++steps);
        const double phases[] = {0, 0.25, 0.5, 0.75, 0.999};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(at(phases[i]), shape.curve[i], 1e-9) << phases[i];
    }

    // The same seed draws the same random shape, a loop without a jump.
    ASSERT_TRUE(Send(model, "random", {Num(7)}));
    const tbSequence drawn = *tbGetCurrentSeqData(store);
    EXPECT_NEAR(at(0.0), at(0.99999), 1e-3);
    ASSERT_TRUE(Send(model, "random", {Num(7)}));
    EXPECT_TRUE(Same(*tbGetCurrentSeqData(store), drawn));
    EXPECT_EQ(model.History().UndoCount(), steps + 1);  // the second changed nothing

    // Typed values on the ping-pong: segments start at 0 and 1/2.
    ASSERT_TRUE(Send(model, "pingpong"));
    ASSERT_TRUE(Send(model, "startpos", {Num(1), Num(0.8)}));
    ASSERT_TRUE(Send(model, "segmentend", {Num(0), Num(0.25)}));  // the second starts at 1/4
    ASSERT_TRUE(Send(model, "interpolation", {Num(0), Num(TB_INTERP_COSINE)}));
    std::vector<SequenceShapes::Segment> segments =
        SequenceShapes::Segments(*tbGetCurrentSeqData(store));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].firstStep, 8);
    EXPECT_EQ(segments[1].startPos, 0.8);
    EXPECT_EQ(segments[0].interpIn, TB_INTERP_COSINE);
    EXPECT_EQ(segments[0].interpOut, TB_INTERP_COSINE);
    EXPECT_TRUE(view.said.empty());

    const std::size_t before = model.History().UndoCount();
    const tbSequence kept = *tbGetCurrentSeqData(store);
    // The table refuses what is out of range or no number.
    EXPECT_FALSE(Send(model, "startpos", {Num(0), Num(1.5)}));
    EXPECT_FALSE(Send(model, "endpos", {Num(0), Num(-0.1)}));
    EXPECT_FALSE(Send(model, "startpos", {Num(0), Text("half")}));
    EXPECT_FALSE(Send(model, "interpolation", {Num(0), Num(2.5)}));
    // The model refuses what breaks the segments' order, with a word.
    EXPECT_TRUE(Send(model, "segmentstart", {Num(1), Num(0.0)}));  // onto the first
    EXPECT_TRUE(Send(model, "segmentend", {Num(1), Num(0.5)}));    // the last ends at 1
    EXPECT_TRUE(Send(model, "startpos", {Num(5), Num(0.5)}));      // no sixth segment
    EXPECT_EQ(view.said.size(), 3u);
    EXPECT_TRUE(Same(*tbGetCurrentSeqData(store), kept));
    EXPECT_EQ(model.History().UndoCount(), before);
}

// Catches names beyond ASCII shown as "?" in the Edit menu and the status
// bar (the window takes every label as UTF-8), and typed values all under
// one label that does not say which field of which segment was changed.
TEST(PerformanceEditing, LabelsAndMessagesNameWhatTheyChanged) {
    testsupport::TempDir dir("editing");
    const InFolder here(dir.path());
    Messages view;
    Performance model;
    model.AddListener(&view);
    const UndoHistory& history = model.History();
    ASSERT_TRUE(Send(model, "saveglobal", {Text("Caf\u00e9")}));
    EXPECT_EQ(history.UndoLabel(), "Save Sequence \"Caf\u00e9\"");
    ASSERT_TRUE(Send(model, "deleteglobal", {Text("Caf\u00e9")}));
    EXPECT_EQ(history.UndoLabel(), "Delete Sequence \"Caf\u00e9\"");
    ASSERT_TRUE(Send(model, "undo"));
    EXPECT_EQ(history.RedoLabel(), "Delete Sequence \"Caf\u00e9\"");
    ASSERT_TRUE(Send(model, "deleteglobal", {Text("\u00c4rger \u97f3")}));
    EXPECT_EQ(view.said, (std::vector<std::string>{"No sequence \"\u00c4rger \u97f3\" to delete"}));

    ASSERT_TRUE(Send(model, "pingpong"));
    const struct {
        const char* command;
        int segment;
        double value;
        const char* label;
    } typed[] = {
        {"segmentstart", 1, 0.4, "Start of Segment 2"},
        {"segmentend", 0, 0.45, "End of Segment 1"},
        {"startpos", 1, 0.8, "Start Pos of Segment 2"},
        {"endpos", 0, 0.7, "End Pos of Segment 1"},
        {"interpolation", 1, TB_INTERP_COSINE, "Interpolation of Segment 2"},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.command);
        ASSERT_TRUE(Send(model, t.command, {Num(t.segment), Num(t.value)}));
        EXPECT_EQ(history.UndoLabel(), t.label);
    }
    EXPECT_EQ(view.said.size(), 1u);
}
