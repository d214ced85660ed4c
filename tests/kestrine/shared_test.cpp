// One file, one store: every path to a file that is open gives its store,
// so no copy saved later undoes what another saved (a clip GLOBAL.mp4 has
// GLOBAL.xml, the global store's file, as its own store).

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kestrine.h"
#include "store_xml.h"
#include "test_files.h"

using kestrine_test::Handle;
using kestrine_test::readFile;
using kestrine_test::TempDir;

namespace fs = std::filesystem;
using testsupport::InFolder;

namespace {

void* open(const fs::path& path, double rate = 25.0, unsigned count = 0) {
    return tbOpen(path.wstring().c_str(), rate, count);
}

}  // namespace

// Catches a second spelling of an open file (the same path, relative, with
// "." or "..", through a symbolic link or a hard link; for a file not
// written yet, through a dangling link) opened as a store of its own, and
// another file taken for it.
TEST(KestrineShared, EveryPathToAnOpenFileGivesItsStore) {
    TempDir dir;
    const InFolder here(dir.path());
    fs::create_directories(dir / "sub");
    Handle written(open(dir / "w.xml"));
    ASSERT_NE(written.h, nullptr);
    ASSERT_TRUE(tbSave(written));
    fs::create_symlink("w.xml", dir / "link.xml");
    fs::create_symlink(dir / "sub" / ".." / "w.xml", dir / "sub" / "up.xml");
    fs::create_hard_link(dir / "w.xml", dir / "hard.xml");
    Handle fresh(open(dir / "new.xml"));  // not on disk yet
    ASSERT_NE(fresh.h, nullptr);
    fs::create_symlink("new.xml", dir / "later.xml");
    Handle other(open(dir / "other.xml"));

    const struct {
        fs::path path;
        void* store;
    } cases[] = {
        {dir / "w.xml", written},       {"w.xml", written},
        {dir / "." / "w.xml", written}, {dir / "sub" / ".." / "w.xml", written},
        {dir / "link.xml", written},    {dir / "sub" / "up.xml", written},
        {dir / "hard.xml", written},    {dir / "sub" / ".." / "new.xml", fresh},
        {"./new.xml", fresh},           {dir / "later.xml", fresh},
        {dir / "other.xml", other},     {dir / "sub" / "w.xml", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Handle again(open(c.path));
        ASSERT_NE(again.h, nullptr);
        if (c.store)
            EXPECT_EQ(again.h, c.store);
        else
            EXPECT_TRUE(again.h != written.h && again.h != fresh.h && again.h != other.h);
    }
    EXPECT_NE(written.h, fresh.h);
    EXPECT_NE(fresh.h, other.h);
}

// Catches the program's exit order losing data: the video's store (opened
// for the clip GLOBAL.mp4) is saved and closed first, the global store
// second; a second copy of the file would write back what it read at open.
// Also catches a first close that frees the store under the other handle,
// and the global store's open (no video) taking the video's frame count.
TEST(KestrineShared, BothHandlesSeeAndSaveEverything) {
    TempDir dir;
    const InFolder here(dir.path());
    void* global = open("GLOBAL.xml");
    void* media = open(dir / "GLOBAL.xml", 30.0, 100);
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(media, global);
    void* globalAgain = open("GLOBAL.xml");  // opened once more later: keeps the video's count
    ASSERT_EQ(globalAgain, global);
    tbClose(globalAgain);

    ASSERT_TRUE(tbAddKeyFrame(media, L"29", 0.29));
    ASSERT_TRUE(tbSaveSequence(media, L"media"));
    ASSERT_TRUE(tbSaveSequence(global, L"global"));
    ASSERT_TRUE(tbSave(media));
    tbClose(media);
    // The global handle still holds the store.
    EXPECT_EQ(tbGetKeyFrameCount(global), 1);
    ASSERT_TRUE(tbSaveSequence(global, L"late"));
    ASSERT_TRUE(tbSave(global));
    tbClose(global);

    const auto data = kestrine::parseStore(readFile(dir / "GLOBAL.xml"));
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->keyFrames.size(), 1u);
    EXPECT_EQ(data->keyFrames[0].name, L"29");
    ASSERT_EQ(data->sequences.size(), 3u);
    EXPECT_EQ(data->sequences[0].name, L"media");
    EXPECT_EQ(data->sequences[1].name, L"global");
    EXPECT_EQ(data->sequences[2].name, L"late");
    EXPECT_EQ(data->frameCount, 100u);
    EXPECT_EQ(data->frameRate, 30.0);

    // Closed at last: the next open reads the file again, as a new store.
    Handle reopened(open(dir / "GLOBAL.xml"));
    EXPECT_EQ(tbGetSequenceCount(reopened), 3);
}
