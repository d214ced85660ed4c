// The curve of tbGetCurrentPos: the documented rule at chosen points, live
// edits, and that no buffer content or phase makes it leave 0..1.

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "kestrine.h"
#include "test_files.h"

using kestrine_test::TempDir;

namespace {

// Gives each test its own store in its own folder. seq points at the buffer the curve is computed
// from, so the tests write steps through it and read the effect with tbGetCurrentPos, with no call
// in between. TearDown runs before the members are destroyed, so the store is closed while its
// folder still exists.
class KestrineCurve : public ::testing::Test {
protected:
    void SetUp() override {
        // The file does not exist, so the store opens with the default sequence: one linear
        // segment from 0 to 1 that begins at step 0.
        h = tbOpen((dir / "curve.xml").wstring().c_str(), 25.0, 0);
        ASSERT_NE(nullptr, h);
        seq = tbGetCurrentSeqData(h);
    }
    void TearDown() override { tbClose(h); }

    // Clears every step, then makes step k begin a segment.
    void clear() {
        // Only the active flags are reset; positions and modes stay as they were, which is why
        // segment() sets both.
        for (SequenceStep& s : seq->steps) s.active = 0;
    }
    // A segment runs from step k, at phase k / 32, up to the next active step or the end of the
    // sequence. Its length therefore depends on which other steps are active, not on a value
    // stored here.
    void segment(int k, double from, double to, int in, int out) {
        SequenceStep& s = seq->steps[k];
        s.active = 1;
        s.startPos = from;
        s.endPos = to;
        s.interpIn = in;
        s.interpOut = out;
    }

    TempDir dir;
    void* h = nullptr;
    tbSequence* seq = nullptr;
};

// One row of the mode table: the modes given to segment A, the phase asked for and the position
// expected there.
struct ModeCase {
    const char* what;
    int in, out;
    double phase, expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

// Joins the open store of KestrineCurve to the table parameter, so that TEST_P bodies can use
// both.
class KestrineCurveModes : public KestrineCurve, public ::testing::WithParamInterface<ModeCase> {};

}  // namespace

TEST_F(KestrineCurve, DefaultSequenceIsTheIdentity) {
    for (int i = 0; i < 1024; ++i) {
        // i / 1024 is exact in binary, so the identity can be compared with EXPECT_EQ instead of a
        // tolerance.
        const double p = i / 1024.0;
        EXPECT_EQ(p, tbGetCurrentPos(h, p)) << p;
    }
    // Phase 1 is tested apart from the loop because wrapping it to 0 would give 0 instead of 1.
    EXPECT_EQ(1.0, tbGetCurrentPos(h, 1.0));
}

// Two segments: A on steps 0..15 from 0.2 to 0.6, B on 16..31 from 0.6 to
// 1.0. For A the cyclic neighbours give yp = 0.6 (B's start) and yn = 1.0
// (B's end). Expected values are worked out by hand from the documented
// formulas.
TEST_P(KestrineCurveModes, SegmentFollowsItsModes) {
    clear();
    const ModeCase& c = GetParam();
    // A covers half the phase range, so its local time is t = phase * 2: phase 0.125 is t = 0.25,
    // and phase 0.4 is t = 0.8.
    segment(0, 0.2, 0.6, c.in, c.out);
    segment(16, 0.6, 1.0, TB_INTERP_LINEAR, TB_INTERP_LINEAR);
    EXPECT_NEAR(c.expected, tbGetCurrentPos(h, c.phase), 1e-12);
}

// At t = 0.25, linear gives 0.2 + 0.25 * 0.4 = 0.3, and cosine gives 0.2 + 0.4 * (1 - cos(pi / 4))
// / 2 = 0.2586. Cubic reduces to 0.2 + 0.4 * t^2 = 0.225 with these neighbours. Differing modes
// are blended by w = t^2 * (3 - 2t) = 0.15625, the share of the out mode. NONE on either side
// holds the start, 0.2. Modes out of range act as the nearest valid one, so 9 matches hermite_half
// and -3 matches none.
INSTANTIATE_TEST_SUITE_P(
    Table, KestrineCurveModes,
    ::testing::Values(
        ModeCase{"none_start", TB_INTERP_NONE, TB_INTERP_NONE, 0.0, 0.2},
        ModeCase{"none_mid", TB_INTERP_NONE, TB_INTERP_NONE, 0.25, 0.2},
        ModeCase{"none_in_dominates", TB_INTERP_NONE, TB_INTERP_LINEAR, 0.4, 0.2},
        ModeCase{"none_out_dominates", TB_INTERP_CUBIC, TB_INTERP_NONE, 0.4, 0.2},
        ModeCase{"linear_quarter", TB_INTERP_LINEAR, TB_INTERP_LINEAR, 0.125, 0.3},
        ModeCase{"linear_half", TB_INTERP_LINEAR, TB_INTERP_LINEAR, 0.25, 0.4},
        ModeCase{"cosine_quarter", TB_INTERP_COSINE, TB_INTERP_COSINE, 0.125, 0.25857864376269},
        ModeCase{"cosine_half", TB_INTERP_COSINE, TB_INTERP_COSINE, 0.25, 0.4},
        ModeCase{"cubic_quarter", TB_INTERP_CUBIC, TB_INTERP_CUBIC, 0.125, 0.225},
        ModeCase{"cubic_half", TB_INTERP_CUBIC, TB_INTERP_CUBIC, 0.25, 0.3},
        ModeCase{"hermite_quarter", TB_INTERP_HERMITE, TB_INTERP_HERMITE, 0.125, 0.24375},
        ModeCase{"hermite_half", TB_INTERP_HERMITE, TB_INTERP_HERMITE, 0.25, 0.35},
        ModeCase{"linear_in_cosine_out_quarter", TB_INTERP_LINEAR, TB_INTERP_COSINE, 0.125,
                 0.84375 * 0.3 + 0.15625 * 0.25857864376269},
        ModeCase{"linear_in_cosine_out_half", TB_INTERP_LINEAR, TB_INTERP_COSINE, 0.25, 0.4},
        ModeCase{"next_segment_starts_at_its_start", TB_INTERP_HERMITE, TB_INTERP_CUBIC, 0.5, 0.6},
        ModeCase{"mode_above_range_is_hermite", 9, 9, 0.25, 0.35},
        ModeCase{"mode_below_range_is_none", -3, TB_INTERP_LINEAR, 0.25, 0.2}),
    [](const auto& info) { return std::string(info.param.what); });

// Traces one buffer through five edits. Raising the start to 0.5 gives 0.5 + 0.5 * 0.5 = 0.75 at
// the middle. The flat segment at step 16 then takes over phase 0.75, and with NONE it holds its
// new start, 0.9. Once step 16 is inactive, the first segment spans the whole range again: 0.5 +
// 0.75 * 0.5 = 0.875.
TEST_F(KestrineCurve, InPlaceEditsTakeEffectAtOnce) {
    EXPECT_EQ(0.5, tbGetCurrentPos(h, 0.5));
    seq->steps[0].startPos = 0.5;
    EXPECT_EQ(0.75, tbGetCurrentPos(h, 0.5));
    segment(16, 0.1, 0.1, TB_INTERP_LINEAR, TB_INTERP_LINEAR);
    EXPECT_EQ(0.1, tbGetCurrentPos(h, 0.75));
    seq->steps[16].interpIn = TB_INTERP_NONE;
    seq->steps[16].startPos = 0.9;
    EXPECT_EQ(0.9, tbGetCurrentPos(h, 0.75));
    seq->steps[16].active = 0;
    EXPECT_EQ(0.875, tbGetCurrentPos(h, 0.75));
}

TEST_F(KestrineCurve, PhaseWrapsIntoZeroToOne) {
    seq->steps[0].startPos = 0.1;
    seq->steps[0].endPos = 0.9;
    // Multiples of a quarter stay exact when 2 is added or 3 subtracted, so the wrapped phase is
    // the same double and the results must be equal to the last bit.
    for (double p : {0.0, 0.25, 0.5, 0.75}) {
        EXPECT_EQ(tbGetCurrentPos(h, p), tbGetCurrentPos(h, p + 2.0)) << p;
        EXPECT_EQ(tbGetCurrentPos(h, p), tbGetCurrentPos(h, p - 3.0)) << p;
    }
    EXPECT_EQ(0.9, tbGetCurrentPos(h, 1.0)) << "phase 1 is the end of the curve";
    // 1 - 1e-20 is not representable and rounds to 1.0, so wrapping a tiny negative phase lands on
    // the end of the curve, not on its start.
    EXPECT_EQ(0.9, tbGetCurrentPos(h, -1e-20)) << "just before 1, rounded to it";
    EXPECT_EQ(0.1, tbGetCurrentPos(h, 2.0)) << "outside 0..1 wraps";
}

// Steps before the first active one hold what the last segment reaches at
// its end, so the curve joins across the wrap from phase 1 to 0.
TEST_F(KestrineCurve, BeforeFirstActiveStepHoldsTheLastSegmentsEnd) {
    clear();
    // Step 8 begins at phase 0.25, so phases 0.0 and 0.2 lie before the first segment.
    segment(8, 0.2, 0.6, TB_INTERP_LINEAR, TB_INTERP_LINEAR);
    segment(24, 0.3, 0.9, TB_INTERP_COSINE, TB_INTERP_LINEAR);
    EXPECT_EQ(0.9, tbGetCurrentPos(h, 0.0));
    EXPECT_EQ(0.9, tbGetCurrentPos(h, 0.2));
    EXPECT_EQ(0.9, tbGetCurrentPos(h, 1.0));
    EXPECT_NEAR(0.2, tbGetCurrentPos(h, 0.25), 1e-15);
    // One mode of NONE is enough to hold the segment at its start, so the value carried over the
    // wrap changes from 0.9 to 0.3.
    seq->steps[24].interpOut = TB_INTERP_NONE;
    EXPECT_EQ(0.3, tbGetCurrentPos(h, 0.1)) << "a held last segment ends at its start";
}

TEST_F(KestrineCurve, NoActiveStepMapsStraightThrough) {
    clear();
    for (double p : {0.0, 0.3, 0.99, 1.0}) EXPECT_EQ(p, tbGetCurrentPos(h, p));
}

// A cubic through these points rises to 1.044 at phase 0.4.
TEST_F(KestrineCurve, OvershootIsClampedToOne) {
    clear();
    // The neighbours are both 0, so the cubic is -0.5 * t^3 + t + 0.5; phase 0.4 is t = 0.8, which
    // gives -0.256 + 0.8 + 0.5 = 1.044.
    segment(0, 0.5, 1.0, TB_INTERP_CUBIC, TB_INTERP_CUBIC);
    segment(16, 0.0, 0.0, TB_INTERP_LINEAR, TB_INTERP_LINEAR);
    EXPECT_EQ(1.0, tbGetCurrentPos(h, 0.4));
}

// Catches NaN or out-of-range results from whatever the program (or a
// faulty caller) leaves in the buffer, and from odd phases.
TEST_F(KestrineCurve, AnyBufferAndPhaseGiveAValueInZeroToOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Covers values without a usable fraction (NaN, infinities), huge magnitudes, negative zero, a
    // subnormal, and 0.03125, which is exactly the boundary between steps 0 and 1.
    const double phases[] = {nan, inf, -inf, -1e300, 1e300, -0.0, 0.5, 0.999, 1e-310, 0.03125};
    // A fixed seed repeats the same buffers on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        auto* bytes = reinterpret_cast<unsigned char*>(seq);
        for (size_t i = 0; i < sizeof *seq; ++i) bytes[i] = static_cast<unsigned char>(rng());
        // Random bytes seldom form a NaN or an infinity, so a third of the rounds plant them in
        // the positions. Odd rounds among these use NaN and even ones infinity; the modes keep
        // their random bytes.
        if (round % 3 == 1) {
            for (SequenceStep& s : seq->steps) {
                s.startPos = round % 2 ? nan : inf;
                s.endPos = -inf;
                s.active = static_cast<int32_t>(rng() % 2);
            }
        }
        for (double p : phases) {
            const double v = tbGetCurrentPos(h, p);
            // Comparisons with NaN are false, so this form also fails for a NaN result, which a
            // test for v < 0 or v > 1 would let through.
            ASSERT_TRUE(v >= 0.0 && v <= 1.0)
                << "round " << round << " phase " << p << " gave " << v;
        }
    }
}
