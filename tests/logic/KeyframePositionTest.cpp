// The conversion between a keyframe's frame and its stored clip position.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "KeyframePosition.h"

// Catches a jump that lands one frame early: frame / n times n truncated
// falls just below the frame for about 3 % of all frames (29 of 100, 255
// and 503 of 1001).
TEST(KeyframePosition, EveryFrameComesBackFromItsStoredPosition) {
    for (const uint32_t n : {1u, 100u, 1001u, 100000u}) {
        uint32_t wrong = 0;
        for (uint32_t frame = 0; frame < n; ++frame)
            if (KeyframeFrame(KeyframePosition(frame, n), n) != frame) ++wrong;
        EXPECT_EQ(wrong, 0u) << n << " frames";
    }
    // Near the top of the frame counter's range too.
    const uint32_t huge = std::numeric_limits<uint32_t>::max();
    for (uint32_t frame = huge - 1000; frame < huge; ++frame)
        ASSERT_EQ(KeyframeFrame(KeyframePosition(frame, huge), huge), frame);
}

// Catches positions that were not stored by this program (another tool's
// store, a hand-edited file) leaving the clip or rounding to the later frame.
TEST(KeyframePosition, OtherPositionsTruncateAndStayInTheClip) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double position;
        uint32_t n;
        uint32_t frame;
    } cases[] = {
        {0.0, 100, 0},
        {0.2999, 100, 29},
        {0.295, 100, 29},
        {0.9999, 100, 99},
        {1.0, 100, 99},  // the end of the clip is its last frame, not its first
        {-0.5, 100, 0},
        {nan, 100, 0},
        {2.0, 100, 99},
        {0.5, 0, 0},
        {std::nextafter(0.29, 0.0), 100, 28},  // just below 29's own position
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyframeFrame(c.position, c.n), c.frame) << c.position << " of " << c.n;
    EXPECT_EQ(KeyframePosition(29, 100), 0.29);
    EXPECT_EQ(KeyframePosition(120, 480), 0.25);
    EXPECT_EQ(KeyframePosition(3, 0), 0.0);
}
