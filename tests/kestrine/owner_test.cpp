// kestrine::Store, the C++ owner of kestrine.hpp: each owner closes its own
// open of a store once, and never saves by itself. Opens of one file share
// one store while any is open (nothing is read from the file then), so what
// a new open sees tells whether the store is still open.

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "kestrine.hpp"
#include "test_files.h"

namespace {

using kestrine_test::TempDir;

// A moved-from owner that still closed (the store would go while its new
// owner holds it), an owner that closed its open twice or not at all, a
// move assignment that leaked the open it replaced, a close that saved.
TEST(KestrineOwner, EachOwnerClosesItsOwnOpenOnceWithoutSaving) {
    TempDir dir;
    const std::wstring path = (dir / "store.xml").wstring();
    const auto keyframes = [&] {
        const kestrine::Store look = kestrine::Store::open(path.c_str(), 25.0, 0);
        return tbGetKeyFrameCount(look.get());
    };
    {
        kestrine::Store first = kestrine::Store::open(path.c_str(), 25.0, 100);
        ASSERT_TRUE(first);
        ASSERT_TRUE(tbAddKeyFrame(first.get(), L"unsaved", 0.5));
        {
            kestrine::Store second = kestrine::Store::open(path.c_str(), 25.0, 0);
            ASSERT_EQ(second.get(), first.get()) << "one file, one store";
            kestrine::Store moved(std::move(first));
            EXPECT_FALSE(first);
            { kestrine::Store gone = std::move(first); }  // an empty owner closes nothing
            first = std::move(moved);
            EXPECT_EQ(first.get(), second.get());
            second = kestrine::Store();  // closes its one open
            EXPECT_FALSE(second);
        }
        EXPECT_EQ(keyframes(), 1) << "the store went while an owner still held it";
        // Assigning over an owner closes what it held.
        first = kestrine::Store::open((dir / "other.xml").wstring().c_str(), 25.0, 0);
        ASSERT_TRUE(first);
    }
    EXPECT_EQ(keyframes(), 0) << "an open was left, or closing saved";
    EXPECT_FALSE(std::filesystem::exists(dir / "store.xml")) << "closing saved";

    kestrine::Store saved = kestrine::Store::open(path.c_str(), 25.0, 0);
    ASSERT_TRUE(tbAddKeyFrame(saved.get(), L"kept", 0.25));
    ASSERT_TRUE(saved.save());
    saved.reset();
    EXPECT_EQ(keyframes(), 1);
    EXPECT_FALSE(kestrine::Store().save());
    EXPECT_FALSE(kestrine::Store::open(L"", 25.0, 0));
}

}  // namespace
