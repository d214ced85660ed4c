// Key press times turned into clip-clock seconds.

#include <gtest/gtest.h>

#include "EventTime.h"

// Catches taps timed by when the GUI got to them: five presses 0.5 s apart,
// stamped by a server on the same monotonic clock, all handled in one burst
// 3 s later, keep their 0.5 s spacing and their moments.
TEST(EventTime, PressesHandledLateKeepTheirMoments) {
    EventTime time;
    // The tick counter reads 1 000 000 ms when the clip clock reads 50 s.
    for (int i = 0; i < 5; ++i) {
        const uint32_t stamp = 1000000u + 500u * i;
        const double t = time.ToClipTime(stamp, 53.0 + 0.001 * i, 1003000u + i);
        EXPECT_NEAR(t, 50.0 + 0.5 * i, 1e-9) << i;
    }
    // Across the wrap of both 32-bit counters.
    EXPECT_NEAR(time.ToClipTime(0xFFFFFF00u, 7.0, 0x00000064u), 7.0 - 0.356, 1e-9);
}

// Catches a server on another clock whose stamps are taken as delays: the
// offset is estimated from the smallest difference, never in the future.
TEST(EventTime, ServerOnAnotherClockIsEstimated) {
    struct Step {
        uint32_t stampMs;
        double now;
        double expected;
    };
    const Step steps[] = {
        {2000, 10.3, 10.3},      // first event, 0.3 s late: taken as on time
        {2100, 10.101, 10.101},  // 0.299 s smaller offset: learnt
        {2200, 10.35, 10.201},   // late again: the learnt offset holds
        {0, 11.0, 11.0},         // an event the program made itself
        {2300, 50.0, 50.0},      // stamp far in the past: the server clock jumped
        {2400, 50.1, 50.1},
    };
    EventTime time;
    const uint32_t tickMs = 900000000u;  // far from every stamp
    for (const Step& s : steps) {
        const double t = time.ToClipTime(s.stampMs, s.now, tickMs);
        EXPECT_NEAR(t, s.expected, 1e-9) << s.stampMs;
        EXPECT_LE(t, s.now + 1e-12);
    }
}
