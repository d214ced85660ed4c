// The store file: what reads as a store, what is refused and left alone,
// what is clamped, and saves that fail or cross directories and links.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "kestrine.h"
#include "store_file.h"
#include "store_xml.h"
#include "test_files.h"

using kestrine_test::Handle;
using kestrine_test::readFile;
using kestrine_test::TempDir;
using kestrine_test::writeFile;

namespace {

// A small valid store: one keyframe, one sequence, the current sequence.
std::string validStore() {
    // Built with the library's own writer, so the attribute spellings that the tables below search
    // for, such as frameRate="25" and pos="0.25", must match what writeStore prints. frameCount is
    // not set and is written as 0.
    kestrine::StoreData data;
    data.frameRate = 25.0;
    data.keyFrames.push_back({L"kf", 0.25});
    data.sequences.push_back({L"seq", kestrine::defaultSequence()});
    return kestrine::writeStore(data);
}

// validStore() with the first occurrence of `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
    // Only the first match changes: editing startPos="0" touches one step and leaves the others
    // valid, so a refusal comes from that single edit.
    std::string s = validStore();
    const size_t at = s.find(from);
    if (at == std::string::npos) {
        // ADD_FAILURE records the problem and carries on; the fatal macros contain a bare return
        // and cannot be used in a function that returns a string. The text then comes back
        // unedited.
        ADD_FAILURE() << "template lacks " << from;
    } else {
        s.replace(at, from.size(), to);
    }
    return s;
}

// Cuts from the first "<step " through its closing "/>", the + 2 being the length of that mark,
// which leaves 31 steps where 32 are needed.
std::string withoutFirstStep(const std::string& s) {
    const size_t a = s.find("<step ");
    return s.substr(0, a) + s.substr(s.find("/>", a) + 2);
}

// Repeats the first step right after itself. The XML stays well formed, so only the count of 33 is
// wrong.
std::string withExtraStep(const std::string& s) {
    const size_t a = s.find("<step ");
    const size_t b = s.find("/>", a) + 2;
    return s.substr(0, b) + s.substr(a, b - a) + s.substr(b);
}

// Copies the element through its closing tag, which puts two sequences of the same name in an
// otherwise valid file.
std::string withSequenceTwice(const std::string& s) {
    const size_t a = s.find("<sequence");
    const size_t b = s.find("</sequence>") + std::strlen("</sequence>");
    return s.substr(0, b) + s.substr(a, b - a) + s.substr(b);
}

// bytes is a std::string and not a C string because the inputs can contain NUL bytes.
struct CorruptCase {
    const char* what;
    std::string bytes;
};

// Prints the case name on failure instead of a dump of the struct.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.what; }

class KestrineCorruptFile : public ::testing::TestWithParam<CorruptCase> {};

}  // namespace

// Guards the tables below: if the unedited template were refused, the corrupt cases would pass
// without testing their edit.
TEST(KestrineFile, TemplateStoreOpens) {
    TempDir dir;
    writeFile(dir / "ok.xml", validStore());
    Handle h(tbOpen((dir / "ok.xml").wstring().c_str(), 25.0, 0));
    ASSERT_NE(nullptr, h.h) << validStore();
    EXPECT_EQ(1, tbGetSequenceCount(h));
}

// Catches a loader that accepts a broken file, which the next save would
// then overwrite with whatever it made of it.
TEST_P(KestrineCorruptFile, OpenFailsAndLeavesTheFileByteForByte) {
    TempDir dir;
    const auto file = dir / "bad.xml";
    writeFile(file, GetParam().bytes);
    // Null is the only sign of a refused file, and it differs from a file that does not exist,
    // which opens as an empty store.
    EXPECT_EQ(nullptr, tbOpen(file.wstring().c_str(), 25.0, 0));
    EXPECT_EQ(GetParam().bytes, readFile(file));
    // The bad file must be the only entry: no backup, temporary or replacement file may appear
    // beside it.
    EXPECT_EQ(1u, dir.entries().size());
    // Parsing the same bytes directly shows that the content is refused, and not merely the way
    // the file was opened.
    EXPECT_FALSE(kestrine::parseStore(GetParam().bytes).has_value());
}

// Numbers must be complete and finite: 1e999 overflows a double, and "0.25x" is refused for its
// tail. The 20-digit active value is above the 64-bit range and is refused, not clamped. The
// binary case passes its length, 5, because the constructor taking a C string would stop at the
// leading NUL and give an empty string. Names fail when empty, 50 characters long, holding a
// control character or a surrogate, or not valid UTF-8: C0 AF is an overlong form.
INSTANTIATE_TEST_SUITE_P(
    Inputs, KestrineCorruptFile,
    ::testing::Values(
        CorruptCase{"empty", ""}, CorruptCase{"not_xml", "hello, world\n"},
        CorruptCase{"binary", std::string("\0\x01\xff\xfe<", 5)},
        CorruptCase{"truncated", validStore().substr(0, validStore().size() / 2)},
        CorruptCase{"wrong_root", edited("<kestrine ", "<other ")},
        CorruptCase{"two_roots", validStore() + "<kestrine/>"},
        CorruptCase{"newer_version", edited("version=\"1\"", "version=\"2\"")},
        CorruptCase{"missing_version", edited("version=\"1\"", "")},
        CorruptCase{"missing_frame_rate", edited("frameRate=\"25\"", "")},
        CorruptCase{"missing_step_field", edited("startPos=\"0\"", "")},
        CorruptCase{"missing_keyframe_pos", edited("pos=\"0.25\"", "")},
        CorruptCase{"missing_current", edited("<current>", "<currant>")},
        CorruptCase{"two_currents", edited("<current>", "<current/><current>")},
        CorruptCase{"step_missing", withoutFirstStep(validStore())},
        CorruptCase{"step_33", withExtraStep(validStore())},
        CorruptCase{"huge_double", edited("pos=\"0.25\"", "pos=\"1e999\"")},
        CorruptCase{"nan_text", edited("startPos=\"0\"", "startPos=\"NaN\"")},
        CorruptCase{"inf_text", edited("frameRate=\"25\"", "frameRate=\"inf\"")},
        CorruptCase{"huge_integer", edited("active=\"1\"", "active=\"99999999999999999999\"")},
        CorruptCase{"not_a_number", edited("interpIn=\"1\"", "interpIn=\"linear\"")},
        CorruptCase{"trailing_junk", edited("pos=\"0.25\"", "pos=\"0.25x\"")},
        CorruptCase{"repeated_attribute", edited("pos=\"0.25\"", "pos=\"0.25\" pos=\"0.5\"")},
        CorruptCase{"empty_name", edited("name=\"kf\"", "name=\"\"")},
        CorruptCase{"missing_name", edited("name=\"kf\"", "")},
        CorruptCase{"name_50", edited("name=\"kf\"", "name=\"" + std::string(50, 'n') + "\"")},
        CorruptCase{"name_control_char", edited("name=\"kf\"", "name=\"k&#1;f\"")},
        CorruptCase{"name_surrogate_ref", edited("name=\"kf\"", "name=\"&#xD800;\"")},
        CorruptCase{"name_bad_utf8", edited("name=\"kf\"", "name=\"k\xC0\xAF\"")},
        CorruptCase{"duplicate_sequence", withSequenceTwice(validStore())}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(KestrineFile, DirectoryOrFifoAtThePathGiveNull) {
    TempDir dir;
    std::filesystem::create_directory(dir / "d.xml");
    EXPECT_EQ(nullptr, tbOpen((dir / "d.xml").wstring().c_str(), 25.0, 0));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain blocking open would hang the test run.
    ASSERT_EQ(0, ::mkfifo((dir / "f.xml").c_str(), 0600));
    EXPECT_EQ(nullptr, tbOpen((dir / "f.xml").wstring().c_str(), 25.0, 0)) << "and does not hang";
}

namespace {

// One out-of-range attribute and what it must read as. field is a plain function pointer, to which
// the captureless lambdas in the table convert. Integer fields are returned as double so that one
// type serves the table; UINT_MAX is exact in a double, so comparing with EXPECT_EQ still holds.
struct ClampCase {
    const char* what;
    std::string from, to;
    double (*field)(const kestrine::StoreData&);
    double expected;
};

// Shows the case name in failure output in place of the struct's bytes.
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.what; }

class KestrineClampedField : public ::testing::TestWithParam<ClampCase> {};

// at() throws if the parser dropped the sequence, so the test fails there instead of reading past
// an empty vector.
const SequenceStep& firstStep(const kestrine::StoreData& d) {
    return d.sequences.at(0).sequence.steps[0];
}

}  // namespace

// Values out of range in a good store are clamped instead of refusing the
// whole store or trusting them.
TEST_P(KestrineClampedField, ReadsClamped) {
    const ClampCase& c = GetParam();
    const std::optional<kestrine::StoreData> data = kestrine::parseStore(edited(c.from, c.to));
    // Checked first, since dereferencing an empty optional in the next line would be undefined
    // behaviour.
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(c.expected, c.field(*data));
}

// Positions are limited to 0..1, modes to NONE..HERMITE, and flags other than 0 become 1, so both
// 5 and -1 read as 1. A step's end is not taken from the file: 0.7 reads back as 1/32, the end of
// step 0 on the even grid. frameCount 99999999999 exceeds 32 bits and becomes 4294967295, and a
// negative frame rate becomes 0. Spaces around a number are accepted.
INSTANTIATE_TEST_SUITE_P(
    Fields, KestrineClampedField,
    ::testing::Values(ClampCase{"pos_high", "pos=\"0.25\"", "pos=\"1.7\"",
                                [](const auto& d) { return d.keyFrames.at(0).position; }, 1.0},
                      ClampCase{"pos_low", "pos=\"0.25\"", "pos=\"-0.5\"",
                                [](const auto& d) { return d.keyFrames.at(0).position; }, 0.0},
                      ClampCase{"pos_spaces", "pos=\"0.25\"", "pos=\" 0.25\n\"",
                                [](const auto& d) { return d.keyFrames.at(0).position; }, 0.25},
                      ClampCase{"mode_high", "interpIn=\"1\"", "interpIn=\"9\"",
                                [](const auto& d) { return double(firstStep(d).interpIn); },
                                TB_INTERP_HERMITE},
                      ClampCase{"mode_low", "interpIn=\"1\"", "interpIn=\"-7\"",
                                [](const auto& d) { return double(firstStep(d).interpIn); },
                                TB_INTERP_NONE},
                      ClampCase{"active_5", "active=\"1\"", "active=\"5\"",
                                [](const auto& d) { return double(firstStep(d).active); }, 1},
                      ClampCase{"random_negative", "random=\"0\"", "random=\"-1\"",
                                [](const auto& d) { return double(firstStep(d).random); }, 1},
                      ClampCase{"start_is_the_grid", "end=\"0.03125\"", "end=\"0.7\"",
                                [](const auto& d) { return firstStep(d).end; }, 1 / 32.0},
                      ClampCase{"start_pos_high", "startPos=\"0\"", "startPos=\"1e300\"",
                                [](const auto& d) { return firstStep(d).startPos; }, 1.0},
                      ClampCase{"count_negative", "frameCount=\"0\"", "frameCount=\"-5\"",
                                [](const auto& d) { return double(d.frameCount); }, 0},
                      ClampCase{"count_huge", "frameCount=\"0\"", "frameCount=\"99999999999\"",
                                [](const auto& d) { return double(d.frameCount); }, UINT_MAX},
                      ClampCase{"rate_negative", "frameRate=\"25\"", "frameRate=\"-25\"",
                                [](const auto& d) { return d.frameRate; }, 0.0}),
    [](const auto& info) { return std::string(info.param.what); });

// Catches doubles or counts that lose digits on the way through the file.
TEST(KestrineFile, WriteThenParseIsExactAndStable) {
    kestrine::StoreData data;
    // 30000/1001 and 1/3 have no finite binary form, and printing fewer than 17 significant digits
    // could change their last bits.
    data.frameRate = 30000.0 / 1001.0;
    data.frameCount = UINT_MAX;
    data.keyFrames.push_back({L"third", 1.0 / 3.0});
    // The smallest subnormal double; a reader that treats underflow as an error or as zero would
    // lose it.
    data.keyFrames.push_back({L"tiny", 4.9406564584124654e-324});
    tbSequence seq = kestrine::defaultSequence();
    // 0.1 + 0.2 is 0.30000000000000004, one step away from 0.3, and nextafter gives the largest
    // double below 1. Rounding in the writer would turn them into 0.3 and 1.
    seq.steps[7].startPos = 0.1 + 0.2;
    seq.steps[7].endPos = std::nextafter(1.0, 0.0);
    data.current = seq;
    const std::string text = kestrine::writeStore(data);
    const std::optional<kestrine::StoreData> back = kestrine::parseStore(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(data.frameRate, back->frameRate);
    EXPECT_EQ(UINT_MAX, back->frameCount);
    EXPECT_EQ(1.0 / 3.0, back->keyFrames[0].position);
    EXPECT_EQ(4.9406564584124654e-324, back->keyFrames[1].position);
    // Compares the raw bytes, so a field that is not written and read back shows up even when the
    // curve does not use it.
    EXPECT_EQ(0, std::memcmp(&seq, &back->current, sizeof seq));
    // Writing what was read must give the same text, so repeated opens and saves do not make the
    // file drift.
    EXPECT_EQ(text, kestrine::writeStore(*back));
}

TEST(KestrineFile, FrameRateAndCountGivenAtOpenAreSaved) {
    TempDir dir;
    const auto file = dir / "v.xml";
    {
        Handle h(tbOpen(file.wstring().c_str(), 29.97, 480));
        ASSERT_TRUE(tbSave(h));
    }
    {
        // The file already holds 29.97 and 480. The arguments of this open replace both, the NaN
        // included, which is stored as 0 and not ignored in favour of the old rate.
        Handle h(tbOpen(file.wstring().c_str(), std::numeric_limits<double>::quiet_NaN(), 7));
        ASSERT_TRUE(tbSave(h));
    }
    const auto data = kestrine::parseStore(readFile(file));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(0.0, data->frameRate) << "NaN is no frame rate";
    EXPECT_EQ(7u, data->frameCount);
}

// Turns the enumerator into a test name by using its value as an index, so the order here must
// follow SaveFault. "none" fills index 0 although that value is not in the list of cases.
std::string faultName(const ::testing::TestParamInfo<kestrine::SaveFault>& info) {
    static const char* const names[] = {"none", "create", "write", "flush", "rename"};
    return names[static_cast<int>(info.param)];
}

// The fault is set through a free function and not on the handle, so it outlives the store.
// TearDown clears it even when an ASSERT leaves the test early; otherwise later saves in the same
// process would fail.
class KestrineSaveFault : public ::testing::TestWithParam<kestrine::SaveFault> {
protected:
    void TearDown() override { kestrine::setSaveFaultForTesting(kestrine::SaveFault::None); }
};

// A save that fails part way (disk full, I/O error, crash before the
// rename) must leave the previous file whole and no debris beside it.
TEST_P(KestrineSaveFault, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const auto file = dir / "s.xml";
    {
        Handle h(tbOpen(file.wstring().c_str(), 25.0, 0));
        ASSERT_TRUE(tbSaveSequence(h, L"first"));
        ASSERT_TRUE(tbSave(h));
        // The file as the first good save left it, with one sequence; the failed save must leave
        // exactly these bytes.
        const std::string before = readFile(file);

        // Changes only the store in memory. Without a difference from the file, a save that
        // wrongly replaced it could go unnoticed.
        ASSERT_TRUE(tbSaveSequence(h, L"second"));
        kestrine::setSaveFaultForTesting(GetParam());
        EXPECT_FALSE(tbSave(h));
        EXPECT_EQ(before, readFile(file));
        // Counts the folder's entries: a leftover temporary file from the interrupted save would
        // make it 2.
        EXPECT_EQ(1u, dir.entries().size());

        kestrine::setSaveFaultForTesting(kestrine::SaveFault::None);
        // The same handle saves once the fault is gone, so a failure must not drop "second" or
        // leave the handle unusable.
        EXPECT_TRUE(tbSave(h)) << "the store is kept for a later try";
    }
    // A fresh open reads from disk, so the count of 2 shows that the retried save wrote both
    // sequences.
    Handle h(tbOpen(file.wstring().c_str(), 25.0, 0));
    EXPECT_EQ(2, tbGetSequenceCount(h));
}

// SaveFault::None is left out because the save would then succeed, and the test expects it to
// fail.
INSTANTIATE_TEST_SUITE_P(Points, KestrineSaveFault,
                         ::testing::Values(kestrine::SaveFault::Create, kestrine::SaveFault::Write,
                                           kestrine::SaveFault::Flush, kestrine::SaveFault::Rename),
                         faultName);

TEST(KestrineFile, SaveIntoMissingFolderFails) {
    TempDir dir;
    Handle h(tbOpen((dir / "no" / "such.xml").wstring().c_str(), 25.0, 0));
    // Opening must succeed although the folder is absent, because a missing file counts as an
    // empty store; the problem surfaces only at the save, which does not create the folder.
    ASSERT_NE(nullptr, h.h);
    EXPECT_FALSE(tbSave(h));
}

TEST(KestrineFile, SaveKeepsPermissionsAndFollowsSymlinks) {
    TempDir dir;
    const auto real = dir / "real.xml";
    writeFile(real, validStore());
    ::chmod(real.c_str(), 0640);
    // The target is relative, so it resolves against the folder that holds the link and not
    // against the current folder.
    std::filesystem::create_symlink("real.xml", dir / "link.xml");
    {
        Handle h(tbOpen((dir / "link.xml").wstring().c_str(), 25.0, 0));
        ASSERT_TRUE(tbSaveSequence(h, L"more"));
        ASSERT_TRUE(tbSave(h));
    }
    // Renaming a finished file onto the link's own path would replace the link with a regular
    // file; the save has to find the target and replace that.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(real.c_str(), &st));
    // A newly created file gets its mode from the creator and the umask, so a save that replaces
    // the old file must carry 0640 over. The mask 07777 drops the file type bits and keeps the
    // permissions.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_NE(std::string::npos, readFile(real).find("name=\"more\""));
}

// A link whose file does not exist yet still names where the store goes: the
// first save creates that file and leaves the link in place.
TEST(KestrineFile, SaveThroughDanglingLinkCreatesItsFile) {
    TempDir dir;
    // later.xml does not exist, so opening through this link must give an empty store, as a
    // missing plain file does.
    std::filesystem::create_symlink("later.xml", dir / "link.xml");
    // The two links name each other, so following either one never reaches a file and the system
    // reports ELOOP. That must not be mistaken for a missing file.
    std::filesystem::create_symlink("loop-b.xml", dir / "loop-a.xml");
    std::filesystem::create_symlink("loop-a.xml", dir / "loop-b.xml");

    {
        Handle h(tbOpen((dir / "link.xml").wstring().c_str(), 25.0, 0));
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(tbSaveSequence(h, L"first"));
        EXPECT_TRUE(tbSave(h));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
    // The new file appears under the name the link gives, and holds the sequence that was saved.
    EXPECT_NE(std::string::npos, readFile(dir / "later.xml").find("name=\"first\""));

    // A loop of links is an unreadable file: no store, nothing replaced.
    EXPECT_EQ(tbOpen((dir / "loop-a.xml").wstring().c_str(), 25.0, 0), nullptr);
    // The refused open must leave both links as they were and not replace one with a fresh store.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-b.xml"));
}

// A relative store path names the file in the folder current at open; a
// later change of folder must not send the save elsewhere.
TEST(KestrineFile, RelativePathIsFixedAtOpen) {
    // The folders are declared before the handle and so are destroyed after it, which closes the
    // store while they still exist.
    TempDir a, b;
    // The current folder belongs to the whole process, so it is remembered and restored for the
    // tests that follow.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(a.path());
    Handle h(tbOpen(L"GLOBAL.xml", 25.0, 0));
    std::filesystem::current_path(b.path());
    // The result is kept and checked later, so the old folder is restored before the expectations
    // run and before b is removed.
    const bool saved = tbSave(h);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(a / "GLOBAL.xml"));
    // A path resolved at save time would put the file here, in the folder that was current by
    // then.
    EXPECT_FALSE(std::filesystem::exists(b / "GLOBAL.xml"));
}
