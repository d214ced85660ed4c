// The shared helpers the suites lean on.

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// A folder left behind when a test returns early (a failed ASSERT), or two
// owners handed the same folder.
TEST(TempDir, FolderIsFreshAndGoesWithItsOwnerOnAnEarlyReturn) {
    fs::path seen;
    const auto useAndReturnEarly = [&](bool fail) {
        const testsupport::TempDir dir("support");
        seen = dir.path();
        EXPECT_TRUE(fs::is_directory(dir.path()));
        EXPECT_TRUE(dir.entries().empty());
        fs::create_directories(dir / "sub");
        std::ofstream(dir / "sub" / "file") << "x";
        if (fail) return;
        ADD_FAILURE() << "not reached";
    };
    useAndReturnEarly(true);
    EXPECT_FALSE(fs::exists(seen));

    const testsupport::TempDir a("support");
    const testsupport::TempDir b("support");
    EXPECT_NE(a.path(), b.path());
}

}  // namespace
