// When the window suggests Prepare for Performance: once per clip, when
// playing stops after a stretch of play in which frames kept coming late.

#include <gtest/gtest.h>

#include <string>

#include "PrepareHint.h"

namespace {

// Plays ticks ticks of which every `lateEvery`-th comes late (0: none),
// then stops for one tick; whether that tick gives the hint.
bool PlayThenStop(PrepareHint& hint, uint64_t& late, unsigned ticks, unsigned lateEvery) {
    for (unsigned i = 1; i <= ticks; ++i) {
        if (lateEvery && i % lateEvery == 0) ++late;
        EXPECT_FALSE(hint.Tick(true, late)) << "a hint while playing, tick " << i;
    }
    return hint.Tick(false, late);
}

// Catches a hint for a clip that keeps up (or falls behind now and then,
// after a jump), a hint while playing, one repeated at every stop, a clip's
// lateness counted for the next clip, and none for a clip that is too slow.
TEST(PrepareHintTest, OncePerClipWhenPlayingStopsAfterFramesCameLate) {
    const struct {
        const char* name;
        unsigned ticks, lateEvery;
        bool isHinted;
    } cases[] = {
        {"keeps_up", 1000, 0, false},
        {"late_now_and_then", 1000, 10, false},
        {"too_short_to_tell", PrepareHint::kStretchTicks - 1, 1, false},
        {"late_every_third_tick", PrepareHint::kStretchTicks, 3, true},
        {"late_at_every_tick", 250, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareHint hint;
        uint64_t late = 7;  // the previous clip's
        hint.ClipOpened(late);
        EXPECT_EQ(PlayThenStop(hint, late, c.ticks, c.lateEvery), c.isHinted);
        // Once per clip: later stretches of late frames say it no more.
        EXPECT_EQ(PlayThenStop(hint, late, 250, 1), !c.isHinted);
        // A new clip starts afresh.
        hint.ClipOpened(late);
        EXPECT_EQ(PlayThenStop(hint, late, c.ticks, c.lateEvery), c.isHinted);
    }
}

}  // namespace
