// Drag edits of the current sequence: which steps a drag changes, and how.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DragEdit.h"

namespace {

using DragEdit::DragOptions;
using DragEdit::Vec2;

// Stands in for the curve the editor samples. At phase p it returns p, so an inactive step
// refreshed with it holds exactly its own start and end phases.
double Identity(double phase) { return phase; }

// 32 steps of 1/32; active steps carry recognisable positions, inactive ones
// the identity curve (what the refresh gives them), all interpolations Cubic.
tbSequence MakeSequence(const std::vector<int>& active) {
    // Value-initialised, so active and random begin at 0 in each step and a case has to list only
    // what a drag turns on.
    tbSequence seq{};
    for (int k = 0; k < 32; ++k) {
        SequenceStep& s = seq.steps[k];
        // Multiples of 1/32 are exact in binary, so the step boundaries can later be compared
        // without a tolerance. Step 8 starts at exactly 0.25.
        s.start = k / 32.0;
        s.end = (k + 1) / 32.0;
        s.startPos = s.start;
        s.endPos = s.end;
        s.interpIn = TB_INTERP_CUBIC;
        s.interpOut = TB_INTERP_CUBIC;
    }
    for (int k : active) {
        SequenceStep& s = seq.steps[k];
        s.active = 1;
        // These lines never meet the identity values at a whole k, so a step that wrongly loses or
        // keeps its positions shows up. Step 8 gets 0.26 and 0.72, where the identity would give
        // 0.25 and 0.28125.
        s.startPos = 0.1 + 0.02 * k;
        s.endPos = 0.8 - 0.01 * k;
    }
    return seq;
}

std::vector<int> AllSteps() {
    std::vector<int> all;
    for (int k = 0; k < 32; ++k) {
        all.push_back(k);
    }
    return all;
}

// Applied to the expected sequence after a case's changes. A case that swallows steps therefore
// only clears their active flag, and the positions that follow from it are filled in here.
void RefreshInactive(tbSequence& seq) {
    for (SequenceStep& s : seq.steps) {
        if (s.active == 0) {
            s.startPos = Identity(s.start);
            s.endPos = Identity(s.end);
        }
    }
}

void ExpectSameSteps(const tbSequence& got, const tbSequence& want) {
    for (int k = 0; k < 32; ++k) {
        const SequenceStep& g = got.steps[k];
        const SequenceStep& w = want.steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        EXPECT_EQ(g.active, w.active);
        EXPECT_NEAR(g.startPos, w.startPos, 1e-7);  // crossings use single-precision parameters
        EXPECT_NEAR(g.endPos, w.endPos, 1e-7);
        EXPECT_EQ(g.interpIn, w.interpIn);
        EXPECT_EQ(g.interpOut, w.interpOut);
        EXPECT_EQ(g.random, w.random);
        // The boundaries are compared exactly because a drag edits positions, flags and
        // interpolations, but must never move a step in time.
        EXPECT_EQ(g.start, w.start);
        EXPECT_EQ(g.end, w.end);
    }
}

// Option sets used below; the control defaults are "Set Y:" and "Set Len:"
// ticked, "Linear", "32".
DragOptions Options(bool left, bool middle, bool right, bool setLength, int lengthSelection) {
    // Fields not set here keep the defaults of DragOptions. The cases rely on that: most expect a
    // Linear interpolation and a changed y without asking for either.
    DragOptions o;
    o.left = left;
    o.middle = middle;
    o.right = right;
    o.setLength = setLength;
    o.lengthSelection = lengthSelection;
    return o;
}
// Selection 5 means a spacing of 1, so each step is its own multiple and no neighbour is
// swallowed.
DragOptions LeftFree() { return Options(true, false, false, false, 5); }
DragOptions LeftLength4() { return Options(true, false, false, true, 2); }  // spacing 8
DragOptions Right() { return Options(false, false, true, false, 5); }

// Takes the options by value, so a case can vary one field without disturbing the set it starts
// from.
DragOptions With(DragOptions o, const std::function<void(DragOptions&)>& change) {
    change(o);
    return o;
}

struct DragCase {
    const char* name;  // the fault the case catches
    std::vector<int> active;
    DragOptions options;
    // The pointer's previous and current points, x being the phase and y the position. An edit
    // depends on what lies between them, so their order matters.
    Vec2 prev;
    Vec2 cur;
    std::function<void(tbSequence&)> expect;  // the changes, on top of the start
};

// Across step 8's start line (x = 0.25), rising: crosses at y = 0.6.
const Vec2 kBefore8{0.24, 0.5};
const Vec2 kAfter8{0.26, 0.7};

// Each row states only its differences from MakeSequence; a row with an empty function demands
// that nothing changes. The first row crosses 9/32 = 0.28125, the start of step 9, which is no
// multiple of the spacing 8, so even an active step there must not react.
const std::vector<DragCase>& Cases() {
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    static const std::vector<DragCase> cases = {
        {"SetLenReactsOnlyAtMultiplesOfSpacing", AllSteps(), LeftLength4(), {0.275, 0.5},
         {0.29, 0.5}, [](tbSequence&) {}},
        {"SetLenLeftDragActivatesAndSwallowsTheFollowingSteps", AllSteps(), LeftLength4(),
         kBefore8, kAfter8,
         [](tbSequence& s) {
             s.steps[8].startPos = 0.6;  // the crossing, not the current y
             // Spacing 8 makes the new segment cover steps 8 to 15, so it has to end where step 15
             // ended, at 0.65, instead of at step 8's own 0.72.
             s.steps[8].endPos = 0.8 - 0.01 * 15;  // the last swallowed step's end wins
             s.steps[8].interpIn = TB_INTERP_LINEAR;
             for (int j = 9; j <= 15; ++j) {
                 s.steps[j].active = 0;
             }
         }},
        {"SetLenActivatesAnInactiveMultiple", {0, 16}, LeftLength4(), kBefore8, kAfter8,
         [](tbSequence& s) {
             // Steps 9 to 15 are inactive here and have no end to hand over, so step 8 keeps the
             // end it had from the curve, 9/32.
             s.steps[8].active = 1;
             s.steps[8].startPos = 0.6;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"WithoutSetLenInactiveStepsIgnoreTheDrag", {0, 16}, LeftFree(), kBefore8, kAfter8,
         [](tbSequence&) {}},
        {"WithoutSetLenActiveStepReactsAndSwallowsNothing", {0, 8, 9, 16}, LeftFree(), kBefore8,
         kAfter8,
         [](tbSequence& s) {
             // Step 9 is active and directly follows, yet it must survive, and step 8 keeps its
             // own end of 0.72.
             s.steps[8].startPos = 0.6;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"LoopAtStepZeroJoinsTheLastSegment", {0, 16, 20},
         With(LeftFree(), [](DragOptions& o) { o.loop = true; }), {-0.01, 0.3}, {0.01, 0.3},
         [](tbSequence& s) {
             s.steps[0].startPos = 0.3;
             // The last segment is the one begun by the last active step, 20, so the joined end is
             // stored there and not in step 31. Its interpOut stays Cubic.
             s.steps[20].endPos = 0.3;
             s.steps[0].interpIn = TB_INTERP_LINEAR;
         }},
        {"MiddleDragMakesAFlatSegmentAndKeepsItsEnd", AllSteps(),
         Options(false, true, false, true, 2), kBefore8, kAfter8,
         [](tbSequence& s) {
             s.steps[8].startPos = 0.6;
             // Unlike the left drag, the end of the swallowed step 15 is not taken over: the
             // segment is flat at the crossing's 0.6.
             s.steps[8].endPos = 0.6;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
             s.steps[8].interpOut = TB_INTERP_LINEAR;
             for (int j = 9; j <= 15; ++j) {
                 s.steps[j].active = 0;
             }
         }},
        {"MiddleDragAtStep31WithLoopSetsTheFirstStart", {0, 31},
         With(Options(false, true, false, false, 5), [](DragOptions& o) { o.loop = true; }),
         {0.96, 0.2}, {0.98, 0.2},
         [](tbSequence& s) {
             // Step 31 starts at 0.96875, between the two x values. With loop on, the flat value
             // also carries over to step 0, whose interpolation stays as it was.
             s.steps[31].startPos = 0.2;
             s.steps[31].endPos = 0.2;
             s.steps[31].interpIn = TB_INTERP_LINEAR;
             s.steps[31].interpOut = TB_INTERP_LINEAR;
             s.steps[0].startPos = 0.2;
         }},
        {"RightDragAtTheEndWritesTheSegmentsFirstStep", {0, 16}, Right(), {0.99, 0.2},
         {1.01, 0.4},
         [](tbSequence& s) {
             // The drag crosses x = 1 halfway, at y = 0.3. The segment reaching the end began at
             // step 16, and a segment's end is kept in its first step.
             s.steps[16].endPos = 0.3;
             s.steps[16].interpOut = TB_INTERP_LINEAR;
         }},
        {"RightDragAtTheEndWithLoopAlsoSetsTheFirstStart", {0, 16},
         With(Right(), [](DragOptions& o) { o.loop = true; }), {0.99, 0.2}, {1.01, 0.4},
         [](tbSequence& s) {
             s.steps[16].endPos = 0.3;
             s.steps[16].interpOut = TB_INTERP_LINEAR;
             s.steps[0].startPos = 0.3;
         }},
        {"RightDragAtAnInnerSegmentEnd", {0, 8, 16}, Right(), {0.49, 0.4}, {0.51, 0.4},
         [](tbSequence& s) {
             // The segment from step 8 ends where step 16 starts, at x = 0.5. Only the ending side
             // changes; the start of step 16 keeps its value.
             s.steps[8].endPos = 0.4;
             s.steps[8].interpOut = TB_INTERP_LINEAR;
         }},
        {"RightDragAtAnEndInsideASegmentChangesNothing", {0, 16}, Right(), {0.24, 0.5},
         {0.26, 0.7}, [](tbSequence&) {}},
        {"RightDragBeforeTheFirstSegmentChangesNothing", {4, 20},
         With(Right(), [](DragOptions& o) { o.loop = true; }), {0.12, 0.9}, {0.13, 0.1},
         [](tbSequence&) {}},
        {"DragInsideTheBandUsesTheCurrentY", AllSteps(), LeftFree(), {0.255, 0.4}, {0.26, 0.45},
         [](tbSequence& s) {
             // Both points lie to the right of 0.25, so there is no crossing to interpolate. Being
             // close to the line is enough for step 8 to react, and y comes from the current
             // point.
             s.steps[8].startPos = 0.45;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"NoChangeLeavesTheInterpolation", {0, 8, 16},
         With(LeftFree(), [](DragOptions& o) { o.interpolation = 0; }), kBefore8, kAfter8,
         [](tbSequence& s) { s.steps[8].startPos = 0.6; }},
        {"InterpolationModeIsTheIndexLessOne", {0, 8, 16},
         With(LeftFree(), [](DragOptions& o) { o.interpolation = 5; }), kBefore8, kAfter8,
         [](tbSequence& s) {
             s.steps[8].startPos = 0.6;
             s.steps[8].interpIn = TB_INTERP_HERMITE;
         }},
        {"ShiftSnapsDownToAWholeFrame", {0, 8, 16},
         With(LeftFree(),
              [](DragOptions& o) {
                  o.shift = true;
                  o.snapFrameCount = 100;
              }),
         {0.24, 0.4567}, {0.26, 0.4567},
         [](tbSequence& s) {
             // With 100 frames, 0.4567 is frame 45.67, which goes down to 45 and gives 0.45.
             // Rounding to the nearest would give 0.46.
             s.steps[8].startPos = 0.45;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"ShiftWithoutAVideoDoesNotSnap", {0, 8, 16},
         With(LeftFree(), [](DragOptions& o) { o.shift = true; }), {0.24, 0.4567},
         {0.26, 0.4567},
         [](tbSequence& s) {
             s.steps[8].startPos = 0.4567;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"RandomOptionMarksTheStep", {0, 8, 16},
         With(LeftFree(), [](DragOptions& o) { o.random = true; }), kBefore8, kAfter8,
         [](tbSequence& s) {
             s.steps[8].startPos = 0.6;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
             s.steps[8].random = 1;
         }},
        {"WithoutSetYOnlyActivatesAndSetsInterpolation", {0, 16},
         With(LeftLength4(), [](DragOptions& o) { o.setY = false; }), kBefore8, kAfter8,
         [](tbSequence& s) {
             // The start stays at the identity's 0.25 although the step becomes active, since only
             // the flag and the interpolation may change.
             s.steps[8].active = 1;
             s.steps[8].interpIn = TB_INTERP_LINEAR;
         }},
        {"ButtonsUpEditNothing", AllSteps(), Options(false, false, false, true, 2), kBefore8,
         kAfter8, [](tbSequence&) {}},
    };
    // clang-format on
    return cases;
}

class DragCaseTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragCaseTest, ChangesExactlyTheExpectedSteps) {
    const DragCase& c = GetParam();
    tbSequence seq = MakeSequence(c.active);
    // Copied before the edit, so any change the case does not list makes the comparison fail.
    tbSequence want = seq;
    c.expect(want);
    // Has to follow the case's changes, because it looks at the flags they set. EditFromDrag gets
    // the same curve below, so both sides refresh alike.
    RefreshInactive(want);
    DragEdit::EditFromDrag(seq, c.prev, c.cur, c.options, Identity);
    ExpectSameSteps(seq, want);
}

INSTANTIATE_TEST_SUITE_P(Drags, DragCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DragCase>& info) {
                             // GoogleTest builds the test's name from this, so case names must be
                             // unique and made of letters and digits.
                             return std::string(info.param.name);
                         });

// Inactive steps take the current curve at their start and end, active ones keep theirs.
TEST(EditFromDrag, InactiveStepsFollowTheCurve) {
    tbSequence seq = MakeSequence({0, 16});
    const tbSequence before = seq;
    // The pointer does not move and the step under it is inactive, so the refresh is the only
    // effect. The falling curve differs from the identity left by MakeSequence: step 5 goes from a
    // start of 0.15625 to 0.84375.
    DragEdit::EditFromDrag(seq, {0.6, 0.5}, {0.6, 0.5}, LeftFree(),
                           [](double phase) { return 1.0 - phase; });
    for (int k = 0; k < 32; ++k) {
        const SequenceStep& s = seq.steps[k];
        if (s.active != 0) {
            EXPECT_EQ(s.startPos, before.steps[k].startPos) << k;
            EXPECT_EQ(s.endPos, before.steps[k].endPos) << k;
        } else {
            EXPECT_DOUBLE_EQ(s.startPos, 1.0 - s.start) << k;
            EXPECT_DOUBLE_EQ(s.endPos, 1.0 - s.end) << k;
        }
    }
}

// "Length:" choices give 32 .. 1 steps per segment; a missing selection cannot divide by zero.
TEST(EditFromDrag, SpacingPerLengthSelection) {
    // Indexed by sel + 1, so the first entry belongs to -1, no selection, which counts like the
    // first choice. The last entry, for 6, lies past the choice that already gives 1 and must not
    // fall to 0.
    const int expected[] = {32, 32, 16, 8, 4, 2, 1, 1};
    for (int sel = -1; sel <= 6; ++sel) {
        EXPECT_EQ(DragEdit::Spacing(sel), expected[sel + 1]) << sel;
    }
}

// The two pointer conversions, including client areas too small to divide by.
TEST(PointerConversion, HandlerAndDragPoints) {
    // Pixel position and client size, then both expected points. The handler divides by size - 1
    // and reaches 1 at the far edge; the drag divides by the full size and stays below 1. Both
    // turn y upwards: for my = 25 and h = 51 the handler gives 1 - 25/50 = 0.5 and the drag (50 -
    // 25)/51.
    struct Case {
        int mx, my, w, h;
        Vec2 handler;
        Vec2 drag;
    };
    const Case cases[] = {
        {0, 0, 101, 101, {0.0, 1.0}, {0.0, 100.0 / 101.0}},
        {100, 100, 101, 101, {1.0, 0.0}, {100.0 / 101.0, 0.0}},
        {50, 25, 101, 51, {0.5, 0.5}, {50.0 / 101.0, 25.0 / 51.0}},
        {0, 0, 1, 1, {0.0, 0.0}, {0.0, 0.0}},  // one pixel: w - 1 = 0
        {3, 4, 0, 0, {0.0, 0.0}, {0.0, 0.0}},  // no client area at all
    };
    for (const Case& c : cases) {
        const Vec2 h = DragEdit::HandlerPoint(c.mx, c.my, c.w, c.h);
        const Vec2 d = DragEdit::DragPoint(c.mx, c.my, c.w, c.h);
        EXPECT_DOUBLE_EQ(h.x, c.handler.x) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(h.y, c.handler.y) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(d.x, c.drag.x) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(d.y, c.drag.y) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
    }
}

}  // namespace
