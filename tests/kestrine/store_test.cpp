// The store through its C interface: names, keyframes, named sequences,
// the current buffer, and what survives a save and reopen.

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kestrine.h"
#include "test_files.h"

using kestrine_test::Handle;
using kestrine_test::readFile;
using kestrine_test::TempDir;

namespace {

std::wstring sequenceName(void* h, int i) {
    wchar_t buf[50];
    return tbGetSequenceName(h, i, buf, 50) ? buf : L"<none>";
}

std::wstring keyFrameName(void* h, int i) {
    wchar_t buf[50];
    return tbGetKeyFrameName(h, i, buf, 50) ? buf : L"<none>";
}

// A sequence with a distinct value in every field the program writes.
tbSequence sampleSequence(int seed) {
    // Fields not set below, such as unused2, stay zero; expectSameSequence compares them too.
    tbSequence seq{};
    for (int k = 0; k < 32; ++k) {
        SequenceStep& s = seq.steps[k];
        // Multiples of 1/32 are exact in binary, so bounds can be compared without a tolerance.
        s.start = k / 32.0;
        s.end = (k + 1) / 32.0;
        // fmod keeps the value below 1: seed 0, step 3 gives 0.1 + 1.11 = 1.21, stored as about
        // 0.21. Positions outside 0 to 1 would be changed on saving and spoil the comparison.
        s.startPos = std::fmod(0.1 + 0.37 * (k + seed), 1.0);
        s.endPos = 1.0 / (k + 3 + seed);
        s.active = (k + seed) % 3 == 0;
        s.random = (k + seed) % 2;
        // Both codes stay within 0 to 4 but run in different orders. With seed 0 interpIn goes 0,
        // 1, 2, 3, 4 and interpOut 0, 3, 1, 4, 2, so swapped fields are noticed.
        s.interpIn = (k + seed) % 5;
        s.interpOut = (k * 3 + seed) % 5;
    }
    return seq;
}

// Compares bytes, not values: a lost last digit, 0.0 turned into -0.0 or a changed unused field
// all fail.
void expectSameSequence(const tbSequence& a, const tbSequence& b) {
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// Each name strains the XML in its own way: markup and quotes, characters beyond 16 bits,
// whitespace that a parser turns into spaces in an attribute unless it is escaped, spaces at the
// ends, text that looks like entities or a comment, and the greatest accepted length.
const std::wstring kOddNames[] = {
    L"<a & b> \"quoted\" 'single'", L"\U0001F3B5 music \U00010348 gothic",
    L"tab\there\nnewline\rreturn",  L"  spaced  ",
    L"]]> &amp; &#65; <!-- x -->",  std::wstring(49, L'\u00E9'),
};

}  // namespace

TEST(KestrineStore, NullHandleGivesNullResultsEverywhere) {
    wchar_t buf[50] = L"x";
    double pos = 0.5;
    EXPECT_EQ(nullptr, tbOpen(nullptr, 25.0, 0));
    EXPECT_EQ(nullptr, tbOpen(L"", 25.0, 0));
    EXPECT_FALSE(tbSave(nullptr));
    // Returns nothing to check; getting past this line is the test.
    tbClose(nullptr);
    EXPECT_EQ(0, tbGetSequenceCount(nullptr));
    EXPECT_FALSE(tbGetSequenceName(nullptr, 0, buf, 50));
    EXPECT_EQ(0, tbGetKeyFrameCount(nullptr));
    EXPECT_FALSE(tbGetKeyFrameName(nullptr, 0, buf, 50));
    EXPECT_FALSE(tbGetKeyFramePosition(nullptr, 0, &pos));
    EXPECT_FALSE(tbAddKeyFrame(nullptr, L"a", 0.5));
    EXPECT_FALSE(tbLoadSequence(nullptr, L"a"));
    EXPECT_FALSE(tbSaveSequence(nullptr, L"a"));
    EXPECT_FALSE(tbDeleteSequence(nullptr, L"a"));
    EXPECT_EQ(nullptr, tbGetCurrentSeqData(nullptr));
    // Without a store the phase is not passed through: 0.5 gives 0.0.
    EXPECT_EQ(0.0, tbGetCurrentPos(nullptr, 0.5));
}

TEST(KestrineStore, NewStoreIsEmptyAndOnlyWrittenAtSave) {
    TempDir dir;
    const auto file = dir / "GLOBAL.xml";
    Handle h(tbOpen(file.wstring().c_str(), 25.0, 0));
    ASSERT_NE(nullptr, h.h);
    EXPECT_EQ(0, tbGetSequenceCount(h));
    EXPECT_EQ(0, tbGetKeyFrameCount(h));
    // This check must come before tbSave, or it could not tell whether opening alone creates the
    // file.
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(tbSave(h));
    EXPECT_TRUE(std::filesystem::exists(file));
    Handle again(tbOpen(file.wstring().c_str(), 25.0, 0));
    ASSERT_NE(nullptr, again.h);
    expectSameSequence(*tbGetCurrentSeqData(h), *tbGetCurrentSeqData(again));
}

TEST(KestrineStore, DefaultSequenceIsStepZeroLinearFromZeroToOne) {
    TempDir dir;
    Handle h(tbOpen((dir / "s.xml").wstring().c_str(), 25.0, 0));
    const tbSequence* seq = tbGetCurrentSeqData(h);
    ASSERT_NE(nullptr, seq);
    for (int k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(k / 32.0, seq->steps[k].start);
        EXPECT_EQ((k + 1) / 32.0, seq->steps[k].end);
        EXPECT_EQ(k == 0 ? 1 : 0, seq->steps[k].active);
    }
    // Step 0 is the only active step, so its ramp spans the whole phase and not just its 1/32
    // slot: the kestrine install check reads about 0.25 at phase 0.25 from a new store.
    EXPECT_EQ(0.0, seq->steps[0].startPos);
    EXPECT_EQ(1.0, seq->steps[0].endPos);
    EXPECT_EQ(TB_INTERP_LINEAR, seq->steps[0].interpIn);
    EXPECT_EQ(TB_INTERP_LINEAR, seq->steps[0].interpOut);
}

// Catches fields, names or digits lost between memory and the file.
TEST(KestrineStore, SaveAndReopenKeepsEverything) {
    TempDir dir;
    const std::wstring path = (dir / "clip.xml").wstring();
    // Values that show lost digits: 1/3 and 0.1 have no exact binary form, 5e-324 is the smallest
    // positive double and the last is the largest double below 1. Six printed digits would turn it
    // into 1.
    const double positions[] = {0.0, 1.0, 1.0 / 3.0, 0.1, 5e-324, 0.9999999999999999};
    {
        Handle h(tbOpen(path.c_str(), 29.97, 480));
        int n = 0;
        for (const std::wstring& name : kOddNames) {
            // n names the keyframe's position here and the sequence's seed on the next line, where
            // it is incremented, so entry i carries positions[i] and seed i.
            ASSERT_TRUE(tbAddKeyFrame(h, name.c_str(), positions[n % 6]));
            *tbGetCurrentSeqData(h) = sampleSequence(n++);
            // Copies the current buffer under the name, in memory only; the file is written by
            // tbSave.
            ASSERT_TRUE(tbSaveSequence(h, name.c_str()));
        }
        *tbGetCurrentSeqData(h) = sampleSequence(100);
        // The current buffer, now seed 100 and stored under no name, goes into the file as well;
        // the last check of this test looks for it.
        ASSERT_TRUE(tbSave(h));
    }
    {
        // The handle above closed at the end of its block, so this open reads the file.
        Handle h(tbOpen(path.c_str(), 29.97, 480));
        ASSERT_NE(nullptr, h.h);
        ASSERT_EQ(6, tbGetKeyFrameCount(h));
        ASSERT_EQ(6, tbGetSequenceCount(h));
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kOddNames[i], keyFrameName(h, i));
            EXPECT_EQ(kOddNames[i], sequenceName(h, i));
            double pos = -1;
            ASSERT_TRUE(tbGetKeyFramePosition(h, i, &pos));
            EXPECT_EQ(positions[i], pos);
            // Loading overwrites the current buffer in memory. Nothing is saved afterwards, so the
            // file still holds seed 100.
            ASSERT_TRUE(tbLoadSequence(h, kOddNames[i].c_str()));
            expectSameSequence(sampleSequence(i), *tbGetCurrentSeqData(h));
        }
    }
    // Read from the file again once the store above is closed (while it is
    // open, a second open gives that store, loads and all).
    Handle fresh(tbOpen(path.c_str(), 29.97, 480));
    expectSameSequence(sampleSequence(100), *tbGetCurrentSeqData(fresh));
}

TEST(KestrineStore, OpensAndSavesUnderNonAsciiPath) {
    TempDir dir;
    const std::wstring path =
        dir.path().wstring() + L"/\u0441\u0446\u0435\u043D\u0430-\U0001F3B5.xml";
    Handle h(tbOpen(path.c_str(), 25.0, 0));
    ASSERT_NE(nullptr, h.h);
    ASSERT_TRUE(tbSave(h));
    // The same name spelled out as UTF-8 bytes, for instance U+0441 as D1 81, so the check does
    // not lean on the library's or the test's own conversion.
    EXPECT_TRUE(std::filesystem::exists(
        dir.path() / "\xD1\x81\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0-\xF0\x9F\x8E\xB5.xml"));
    EXPECT_EQ(nullptr, tbOpen(L"/tmp/\xD800.xml", 25.0, 0)) << "a lone surrogate has no UTF-8 form";
}

// Catches a store path whose bytes are not UTF-8 (a video "caf\xe9.mp4"
// from a Latin-1 system has the store "caf\xe9.xml") refused or saved under
// another name: each such byte travels as U+DC00 + byte.
TEST(KestrineStore, OpensAndSavesUnderAPathThatIsNotUtf8) {
    TempDir dir;
    // 0xDCE9 is 0xDC00 + 0xE9. The escape ends at the dot because a dot is no hex digit; a letter
    // from a to f there would be read as part of it.
    const std::wstring path = dir.path().wstring() + L"/caf\xDCE9.xml";
    {
        Handle h(tbOpen(path.c_str(), 25.0, 0));
        ASSERT_NE(nullptr, h.h);
        ASSERT_TRUE(tbSaveSequence(h, L"kept"));
        ASSERT_TRUE(tbSave(h));
    }
    // Finds the file by its raw byte, which proves the name on disk, and then the sequence inside
    // it.
    EXPECT_NE(std::string::npos, readFile(dir / "caf\xe9.xml").find("name=\"kept\""));
    Handle again(tbOpen(path.c_str(), 25.0, 0));
    EXPECT_EQ(1, tbGetSequenceCount(again));
    // 0x69 is plain "i", valid UTF-8 by itself, so it needs no such carrier. Accepting it would
    // give cafi.xml a second spelling.
    EXPECT_EQ(nullptr, tbOpen((dir.path().wstring() + L"/caf\xDC69.xml").c_str(), 25.0, 0))
        << "U+DC69 carries no byte";
}

namespace {

// The text in what also becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct NameCase {
    const char* what;
    std::wstring name;
    bool accepted;
};

// GoogleTest finds this by argument type, so it must stay in NameCase's namespace. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class KestrineNameRule : public ::testing::TestWithParam<NameCase> {};

}  // namespace

// Catches names that would be stored but never shown (too long for the
// program's 50-character buffers) or that the file cannot hold.
TEST_P(KestrineNameRule, SaveAndAddAcceptOnlyVisibleStorableNames) {
    TempDir dir;
    Handle h(tbOpen((dir / "n.xml").wstring().c_str(), 25.0, 0));
    const NameCase& c = GetParam();
    // Sequences and keyframes must follow the same name rule. The counts below then show that a
    // refused name left no entry behind.
    EXPECT_EQ(c.accepted, tbSaveSequence(h, c.name.c_str()));
    EXPECT_EQ(c.accepted, tbAddKeyFrame(h, c.name.c_str(), 0.5));
    EXPECT_EQ(c.accepted ? 1 : 0, tbGetSequenceCount(h));
    EXPECT_EQ(c.accepted ? 1 : 0, tbGetKeyFrameCount(h));
    if (c.accepted) {
        EXPECT_EQ(c.name, sequenceName(h, 0));
        EXPECT_EQ(c.name, keyFrameName(h, 0));
    }
}

// Length counts wchar_t elements, so 49 emoji pass just as 49 letters do, while 50 leave no room
// for the terminator. 0x110000 is one past the last Unicode code point, and -5 would slip through
// a check of the upper bound alone. The control_char literal is split because "\x01b" would be
// read as the single character 0x1B.
INSTANTIATE_TEST_SUITE_P(
    Names, KestrineNameRule,
    ::testing::Values(
        NameCase{"one", L"a", true}, NameCase{"fortynine", std::wstring(49, L'x'), true},
        NameCase{"fortynine_nonbmp", std::wstring(49, L'\U0001F600'), true},
        NameCase{"fifty", std::wstring(50, L'x'), false},
        NameCase{"huge", std::wstring(100000, L'x'), false}, NameCase{"empty", L"", false},
        NameCase{"control_char",
                 L"a\x01"
                 L"b",
                 false},
        NameCase{"escape_char", L"\x1b[0m", false}, NameCase{"fffe", L"a\xFFFE", false},
        NameCase{"surrogate", std::wstring(1, wchar_t(0xD800)), false},
        NameCase{"beyond_unicode", std::wstring(1, wchar_t(0x110000)), false},
        NameCase{"negative", std::wstring(1, wchar_t(-5)), false},
        NameCase{"whitespace_controls", L"\t\n\r", true}),
    [](const auto& info) { return std::string(info.param.what); });

// The handle is valid here, so the refusal can only come from the name.
TEST(KestrineStore, NullNamesAreRefused) {
    TempDir dir;
    Handle h(tbOpen((dir / "n.xml").wstring().c_str(), 25.0, 0));
    EXPECT_FALSE(tbSaveSequence(h, nullptr));
    EXPECT_FALSE(tbAddKeyFrame(h, nullptr, 0.5));
    EXPECT_FALSE(tbLoadSequence(h, nullptr));
    EXPECT_FALSE(tbDeleteSequence(h, nullptr));
}

// Catches writes past the caller's buffer and unterminated results.
TEST(KestrineStore, NameBufferTooSmallIsRefusedWithoutOverrun) {
    TempDir dir;
    Handle h(tbOpen((dir / "b.xml").wstring().c_str(), 25.0, 0));
    ASSERT_TRUE(tbSaveSequence(h, L"abcde"));
    ASSERT_TRUE(tbAddKeyFrame(h, L"abcde", 0.5));
    // Both getters share one signature, so one loop puts them through the same cases.
    for (auto get : {tbGetSequenceName, tbGetKeyFrameName}) {
        wchar_t buf[8];
        // The # marks show which elements a call has written.
        std::wmemset(buf, L'#', 8);
        // "abcde" needs 6 elements with its terminator. Given 5, the call fails and leaves an
        // empty string, not a cut one, and buf[5], the first element past the stated size, keeps
        // its mark.
        EXPECT_FALSE(get(h, 0, buf, 5));
        EXPECT_EQ(L'\0', buf[0]);
        EXPECT_EQ(L'#', buf[5]);
        std::wmemset(buf, L'#', 8);
        // 6 is the exact fit; buf[6] must stay unwritten.
        ASSERT_TRUE(get(h, 0, buf, 6));
        EXPECT_EQ(std::wstring(L"abcde"), buf);
        EXPECT_EQ(L'#', buf[6]);
        EXPECT_FALSE(get(h, 0, buf, 0));
        EXPECT_FALSE(get(h, 0, buf, -1));
        EXPECT_FALSE(get(h, 0, nullptr, 50));
        // One entry is stored, so index 1 is the first past the end.
        EXPECT_FALSE(get(h, 1, buf, 8));
        EXPECT_FALSE(get(h, -1, buf, 8));
    }
    double pos = 0;
    EXPECT_FALSE(tbGetKeyFramePosition(h, 1, &pos));
    EXPECT_FALSE(tbGetKeyFramePosition(h, -1, &pos));
    EXPECT_FALSE(tbGetKeyFramePosition(h, 0, nullptr));
}

TEST(KestrineStore, SaveSequenceReplacesInPlaceAndDeleteRemoves) {
    TempDir dir;
    Handle h(tbOpen((dir / "r.xml").wstring().c_str(), 25.0, 0));
    tbSequence* cur = tbGetCurrentSeqData(h);
    for (const wchar_t* name : {L"A", L"B", L"C"}) ASSERT_TRUE(tbSaveSequence(h, name));
    *cur = sampleSequence(7);
    // B exists already, so its contents are replaced at index 1 and the count stays 3.
    ASSERT_TRUE(tbSaveSequence(h, L"B"));
    ASSERT_EQ(3, tbGetSequenceCount(h));
    EXPECT_EQ(L"B", sequenceName(h, 1));

    *cur = sampleSequence(1);
    // The buffer was just set to seed 1, so seed 7 can only come from the stored B.
    ASSERT_TRUE(tbLoadSequence(h, L"B"));
    expectSameSequence(sampleSequence(7), *cur);

    EXPECT_TRUE(tbDeleteSequence(h, L"B"));
    // The second delete finds nothing and says so.
    EXPECT_FALSE(tbDeleteSequence(h, L"B"));
    EXPECT_FALSE(tbLoadSequence(h, L"B"));
    ASSERT_EQ(2, tbGetSequenceCount(h));
    // C moved up from index 2 to fill the gap.
    EXPECT_EQ(L"C", sequenceName(h, 1));
}

TEST(KestrineStore, LoadReplacesContentsAtTheSameAddress) {
    TempDir dir;
    Handle h(tbOpen((dir / "l.xml").wstring().c_str(), 25.0, 0));
    // Callers may hold this pointer across loads, so tbLoadSequence has to write into the same
    // struct and not swap in another.
    tbSequence* before = tbGetCurrentSeqData(h);
    *before = sampleSequence(3);
    ASSERT_TRUE(tbSaveSequence(h, L"three"));
    *before = sampleSequence(4);
    ASSERT_TRUE(tbLoadSequence(h, L"three"));
    EXPECT_EQ(before, tbGetCurrentSeqData(h));
    expectSameSequence(sampleSequence(3), *before);
}

TEST(KestrineStore, LoadOfUnknownNameLeavesTheBufferAlone) {
    TempDir dir;
    Handle h(tbOpen((dir / "u.xml").wstring().c_str(), 25.0, 0));
    *tbGetCurrentSeqData(h) = sampleSequence(5);
    EXPECT_FALSE(tbLoadSequence(h, L"missing"));
    // 60 characters is longer than a name may be, so no sequence can carry it; the load must fail
    // like that of any unknown name.
    EXPECT_FALSE(tbLoadSequence(h, std::wstring(60, L'x').c_str()));
    expectSameSequence(sampleSequence(5), *tbGetCurrentSeqData(h));
}

// A buffer the program scribbled on is stored tidy, so the file it ends
// up in always reads back.
TEST(KestrineStore, SavedSequenceIsTidiedWithTheSameCurve) {
    TempDir dir;
    const std::wstring path = (dir / "t.xml").wstring();
    Handle h(tbOpen(path.c_str(), 25.0, 0));
    tbSequence* cur = tbGetCurrentSeqData(h);
    // Makes each double a huge finite number, above 1e127, and each active flag non-zero. The
    // lines after it add what this pattern cannot give: NaN, infinity, negative values and small
    // wrong codes.
    std::memset(cur, 0x5A, sizeof *cur);
    cur->steps[0].startPos = std::numeric_limits<double>::quiet_NaN();
    cur->steps[0].endPos = std::numeric_limits<double>::infinity();
    cur->steps[3].startPos = -2.0;
    cur->steps[3].interpIn = 9;
    cur->steps[3].interpOut = -4;
    cur->steps[5].start = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> curve;
    // Samples the untidied buffer before saving. Two phases fall in each 1/32 step, one at its
    // start and one at its middle: i = 10 and 11 both lie in step 5.
    for (int i = 0; i < 64; ++i) curve.push_back(tbGetCurrentPos(h, i / 64.0));

    ASSERT_TRUE(tbSaveSequence(h, L"scribble"));
    ASSERT_TRUE(tbSave(h));
    Handle back(tbOpen(path.c_str(), 25.0, 0));
    ASSERT_NE(nullptr, back.h) << "a tidied file must read back";
    ASSERT_TRUE(tbLoadSequence(back, L"scribble"));
    const tbSequence* seq = tbGetCurrentSeqData(back);
    // Positions end up within 0 to 1: a NaN start becomes 0, infinity 1 and -2 becomes 0.
    // Interpolation codes go to the nearer end of their range, 9 to TB_INTERP_HERMITE and -4 to
    // TB_INTERP_NONE.
    EXPECT_EQ(0.0, seq->steps[0].startPos);
    EXPECT_EQ(1.0, seq->steps[0].endPos);
    EXPECT_EQ(0.0, seq->steps[3].startPos);
    EXPECT_EQ(TB_INTERP_HERMITE, seq->steps[3].interpIn);
    EXPECT_EQ(TB_INTERP_NONE, seq->steps[3].interpOut);
    // Any non-zero flag is stored as 1.
    EXPECT_EQ(1, seq->steps[3].active);
    // Bounds are rebuilt from the step's index, so the NaN becomes 5/32 = 0.15625.
    EXPECT_EQ(5 / 32.0, seq->steps[5].start);
    EXPECT_EQ(0, seq->steps[5].unused2[0]);
    // Compared exactly: tbGetCurrentPos must read raw values just as tidying rewrites them, or
    // saving would change what plays.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(curve[i], tbGetCurrentPos(back, i / 64.0)) << i;
}

TEST(KestrineStore, KeyFramesKeepOrderAndDuplicatesAndClampPositions) {
    TempDir dir;
    Handle h(tbOpen((dir / "k.xml").wstring().c_str(), 25.0, 480));
    ASSERT_TRUE(tbAddKeyFrame(h, L"120", 0.25));
    ASSERT_TRUE(tbAddKeyFrame(h, L"120", 0.25));
    ASSERT_TRUE(tbAddKeyFrame(h, L"high", 1.7));
    ASSERT_TRUE(tbAddKeyFrame(h, L"low", -3.0));
    // 1.7 and -3.0 are clamped, but NaN and infinity are refused outright, and the count of 4
    // shows that they added nothing.
    EXPECT_FALSE(tbAddKeyFrame(h, L"nan", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(tbAddKeyFrame(h, L"inf", std::numeric_limits<double>::infinity()));
    ASSERT_EQ(4, tbGetKeyFrameCount(h));
    const double expected[] = {0.25, 0.25, 1.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        // -1 is no valid position, so a call that succeeds without writing is noticed.
        double pos = -1;
        ASSERT_TRUE(tbGetKeyFramePosition(h, i, &pos));
        EXPECT_EQ(expected[i], pos) << i;
    }
    EXPECT_EQ(L"120", keyFrameName(h, 1));
}

// What the editor's undo needs: keyframes put back at their place, renamed
// in place, and a sequence put back where it stood in the list.
TEST(KestrineStore, KeyFramesInsertDeleteRenameAndSequencesMove) {
    TempDir dir;
    const std::wstring path = (dir / "e.xml").wstring();
    {
        Handle h(tbOpen(path.c_str(), 25.0, 480));
        ASSERT_TRUE(tbAddKeyFrame(h, L"a", 0.1));
        ASSERT_TRUE(tbAddKeyFrame(h, L"c", 0.3));
        // Goes before the entry now at index 1, giving a, b, c.
        ASSERT_TRUE(tbInsertKeyFrame(h, 1, L"b", 0.2));
        // An index equal to the count appends; 7.0 is stored as 1.0.
        ASSERT_TRUE(tbInsertKeyFrame(h, 3, L"d", 7.0));  // at the end, clamped
        // Four keyframes exist now, so 4 would be the last index accepted.
        EXPECT_FALSE(tbInsertKeyFrame(h, 5, L"x", 0.5));
        EXPECT_FALSE(tbInsertKeyFrame(h, -1, L"x", 0.5));
        EXPECT_FALSE(tbInsertKeyFrame(h, 0, L"", 0.5));
        EXPECT_FALSE(tbInsertKeyFrame(h, 0, L"nan", std::numeric_limits<double>::quiet_NaN()));
        EXPECT_TRUE(tbRenameKeyFrame(h, 2, L"C"));
        // Fails on the control character and must leave the name C, which the reopened store is
        // checked for.
        EXPECT_FALSE(tbRenameKeyFrame(h, 2, L"bad\x01"));
        // Index 4 equals the count: allowed for an insert, but there is no keyframe there to
        // rename.
        EXPECT_FALSE(tbRenameKeyFrame(h, 4, L"y"));
        EXPECT_TRUE(tbDeleteKeyFrame(h, 0));
        // The delete above left b, C, d, so index 3 is now past the end.
        EXPECT_FALSE(tbDeleteKeyFrame(h, 3));
        EXPECT_FALSE(tbDeleteKeyFrame(h, -1));

        for (const wchar_t* name : {L"s0", L"s1", L"s2", L"s3"})
            ASSERT_TRUE(tbSaveSequence(h, name));
        // The index is the place in the finished list: s0 s1 s2 s3 becomes s3 s0 s1 s2, and moving
        // s0 to 3 then gives s3 s1 s2 s0.
        EXPECT_TRUE(tbMoveSequence(h, L"s3", 0));  // forwards
        EXPECT_TRUE(tbMoveSequence(h, L"s0", 3));  // backwards
        // A move adds no entry, so the highest index is 3, not the count.
        EXPECT_FALSE(tbMoveSequence(h, L"s1", 4));
        EXPECT_FALSE(tbMoveSequence(h, L"s1", -1));
        EXPECT_FALSE(tbMoveSequence(h, L"none", 0));

        ASSERT_TRUE(tbSave(h));
    }
    // The block above has closed its handle, so the order checked below comes from the file.
    Handle store(tbOpen(path.c_str(), 25.0, 480));
    {
        const std::vector<std::pair<std::wstring, double>> keyFrames = {
            {L"b", 0.2}, {L"C", 0.3}, {L"d", 1.0}};
        const std::vector<std::wstring> sequences = {L"s3", L"s1", L"s2", L"s0"};
        ASSERT_EQ(3, tbGetKeyFrameCount(store));
        for (int i = 0; i < 3; ++i) {
            double pos = -1;
            EXPECT_EQ(keyFrames[i].first, keyFrameName(store, i)) << i;
            ASSERT_TRUE(tbGetKeyFramePosition(store, i, &pos));
            EXPECT_EQ(keyFrames[i].second, pos) << i;
        }
        ASSERT_EQ(4, tbGetSequenceCount(store));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sequences[i], sequenceName(store, i)) << i;
    }
    // The editing calls give the same null results without a store as the calls in the first test.
    EXPECT_FALSE(tbDeleteKeyFrame(nullptr, 0));
    EXPECT_FALSE(tbRenameKeyFrame(nullptr, 0, L"n"));
    EXPECT_FALSE(tbInsertKeyFrame(nullptr, 0, L"n", 0.0));
    EXPECT_FALSE(tbMoveSequence(nullptr, L"n", 0));
}
