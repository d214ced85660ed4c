// tamber::UniqueFd closes its descriptor exactly when the last owner goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "UniqueFd.h"

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A moved-from owner that still closed (the number, soon reused by another
// open, would be closed under its new owner), a move assignment that leaked
// what it replaced, a destructor that did not close, a release that closed.
TEST(UniqueFd, ClosesEachDescriptorOnceByTheLastOwner) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0], writeEnd = ends[1];
    {
        tamber::UniqueFd first(readEnd);
        tamber::UniqueFd replaced(writeEnd);
        tamber::UniqueFd moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), -1);
        { tamber::UniqueFd gone = std::move(first); }  // an empty owner closes nothing
        EXPECT_TRUE(isOpen(readEnd));
        EXPECT_EQ(moved.get(), readEnd);

        replaced = std::move(moved);
        EXPECT_FALSE(isOpen(writeEnd)) << "the descriptor assigned over was left open";
        EXPECT_TRUE(isOpen(readEnd));

        const int released = replaced.release();
        EXPECT_TRUE(isOpen(released)) << "release closed the descriptor";
        replaced.reset(released);
        EXPECT_TRUE(replaced.isValid());
    }
    EXPECT_FALSE(isOpen(readEnd)) << "the last owner left its descriptor open";
    // A failed open's result is no descriptor.
    EXPECT_FALSE(tamber::UniqueFd(::open("/nonexistent-dir/x", O_RDONLY)));
    EXPECT_EQ(tamber::UniqueFd(-5).get(), -1);
}

// A close that cannot tell a failure (the one sign of a written file's lost
// data), or that leaves the owner to close the number again.
TEST(UniqueFd, CloseSaysWhetherItSucceededAndLeavesNothing) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    tamber::UniqueFd kept(ends[0]);
    EXPECT_TRUE(kept.close());
    EXPECT_FALSE(kept);
    EXPECT_FALSE(isOpen(ends[0]));
    EXPECT_TRUE(kept.close()) << "an empty owner has nothing to fail on";
    tamber::UniqueFd stale(ends[1]);
    ASSERT_EQ(::close(ends[1]), 0);  // closed behind the owner's back
    EXPECT_FALSE(stale.close());
}

}  // namespace
