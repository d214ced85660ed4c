// Following MIDI Time Code on its own: timecodes into seconds, quarter
// frames and full frames into the timeline's position.

#include <vector>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "MidiTimecode.h"

namespace {

// Catches a rate code read wrongly, drop-frame counted as plain 30 (a
// minute off by two frames), and out-of-range fields taken.
TEST(MidiTimecode, TimecodesIntoSeconds) {
    const struct {
        int rate, h, m, s, f;
        std::optional<double> seconds;
    } cases[] = {
        {1, 1, 2, 3, 4, 3723.16},
        {0, 0, 0, 1, 23, 1.0 + 23.0 / 24},
        {3, 0, 0, 0, 29, 29.0 / 30},
        {2, 0, 1, 0, 2, 1800 * 1001.0 / 30000},    // frames 0, 1 of minute 1 dropped
        {2, 0, 10, 0, 0, 17982 * 1001.0 / 30000},  // not in each tenth
        {2, 0, 1, 0, 0, std::nullopt},
        {0, 0, 0, 0, 24, std::nullopt},
        {1, 24, 0, 0, 0, std::nullopt},
        {1, 0, 60, 0, 0, std::nullopt},
        {1, 0, 0, 60, 0, std::nullopt},
        {4, 0, 0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " " << c.h << ":" << c.m << ":" << c.s << ":" << c.f);
        const std::optional<double> got = MidiTimecode::ToSeconds(c.rate, c.h, c.m, c.s, c.f);
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9);
        }
    }
}

// The eight quarter frames of a timecode at 25 frames a second.
std::vector<int> Pieces(int h, int m, int s, int f) {
    const int rate = 1;
    return {0x00 | (f & 0xF), 0x10 | (f >> 4), 0x20 | (s & 0xF), 0x30 | (s >> 4),
            0x40 | (m & 0xF), 0x50 | (m >> 4), 0x60 | (h & 0xF), 0x70 | (h >> 4) | (rate << 1)};
}

// Catches a position that is the frame of piece 0 at piece 7 (two frames
// behind), one that jumps between quarter frames or runs on once they stop,
// a run broken by a piece out of turn that still yields a timecode, and a
// full frame that does not locate.
TEST(MidiTimecode, QuarterFramesAndFullFramesGiveThePosition) {
    MidiTimecode tc;
    const double quarter = 1.0 / 100;  // at 25 frames a second
    EXPECT_FALSE(tc.Seconds(0.0));
    // 00:00:10:00 onwards, two frames per run of eight, one quarter each.
    double t = 5.0;
    for (int run = 0; run < 3; ++run) {
        for (int piece : Pieces(0, 0, 10, run * 2)) {
            tc.QuarterFrame(piece, t);
            t += quarter;
        }
    }
    // The last piece 7 came at t - quarter, seven quarters after frame 4.
    const double last = 10.0 + 4.0 / 25 + 7 * quarter;
    ASSERT_TRUE(tc.Seconds(t - quarter));
    EXPECT_NEAR(*tc.Seconds(t - quarter), last, 1e-9);
    EXPECT_NEAR(*tc.Seconds(t - quarter / 2), last + quarter / 2, 1e-9);
    // Stopped: it holds where the next quarter frame was due.
    EXPECT_NEAR(*tc.Seconds(t + 3.0), last + quarter, 1e-9);
    EXPECT_DOUBLE_EQ(tc.FrameRate(), 25.0);

    // Pieces out of turn: no new timecode, the old one counts on.
    MidiTimecode broken;
    const std::vector<int> a = Pieces(0, 0, 20, 0);
    for (int i : {0, 1, 2, 3, 5, 4, 6, 7}) broken.QuarterFrame(a[i], 1.0);
    EXPECT_FALSE(broken.Seconds(1.0));

    // A full frame locates and stands until quarter frames come.
    tc.FullFrame(0x60 | 1, 2, 3, 4, t + 4.0);  // 30 frames a second, 01:02:03:04
    EXPECT_NEAR(*tc.Seconds(t + 9.0), 3723.0 + 4.0 / 30, 1e-9);
    EXPECT_DOUBLE_EQ(tc.FrameRate(), 30.0);
    tc.FullFrame(1, 60, 0, 0, t + 5.0);  // refused: stays
    EXPECT_NEAR(*tc.Seconds(t + 9.0), 3723.0 + 4.0 / 30, 1e-9);
}

// Catches a clip phase that does not follow the timeline over the clip's
// duration from the offset (before it too), or that depends on "Beat Count:".
TEST(MidiTimecode, TheTimelineDrivesThePhaseOverTheClipsDuration) {
    const struct {
        double timeline, offset, duration;
        int beats;
        double phase;
    } cases[] = {
        {13.0, 10.0, 4.0, 8, 0.75}, {10.0, 10.0, 4.0, 8, 0.0},   {19.0, 10.0, 4.0, 3, 0.25},
        {9.0, 10.0, 4.0, 8, 0.75},  {3723.5, 0.0, 2.0, 1, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeline);
        double period = 0.0, origin = 0.0;
        ASSERT_TRUE(MidiTimecode::ToClock(c.timeline, c.offset, c.duration, c.beats, 500.0, period,
                                          origin));
        EXPECT_NEAR(FrameClock::BeatPhase(500.0, origin, period, c.beats), c.phase, 1e-9);
    }
    double period = 1.0, origin = 2.0;
    EXPECT_FALSE(MidiTimecode::ToClock(1.0, 0.0, 0.0, 8, 500.0, period, origin));
    EXPECT_EQ(period, 1.0);
    EXPECT_EQ(origin, 2.0);
}

}  // namespace
