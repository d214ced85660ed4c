// Following a MIDI clock on synthetic pulse times: steady and jittery
// clocks at several tempi, Start and Song Position, a clock that stops.

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "MidiClock.h"

namespace {

constexpr int kPpq = MidiClockFollower::kPulsesPerBeat;

TEST(MidiClock, ReadsTheTempoOfSteadyAndJitteryClocks) {
    // Far from 0, as the clip clock is.
    constexpr double kStart = 86400.0;
    for (double bpm : {90.0, 128.0, 174.0}) {
        for (double jitter : {0.0, 0.05}) {
            SCOPED_TRACE(std::to_string(bpm) + " BPM, jitter " + std::to_string(jitter));
            std::mt19937 random(7);
            std::uniform_real_distribution<double> spread(-jitter, jitter);
            const double interval = 60.0 / (bpm * kPpq);
            MidiClockFollower clock;
            clock.Start();
            const double tolerance = jitter > 0 ? 0.5 : 0.05;
            for (int i = 0; i < 16 * kPpq; ++i) {
                clock.Pulse(kStart + interval * (i + spread(random)));
                if (i + 1 < 2 * kPpq) continue;  // from two beats on
                ASSERT_TRUE(clock.Bpm());
                ASSERT_NEAR(*clock.Bpm(), bpm, tolerance) << "pulse " << i;
                // Beat 0 at the first pulse, within a tenth of a pulse.
                ASSERT_NEAR(*clock.BeatOrigin(), kStart, interval / 10) << "pulse " << i;
            }
        }
    }
}

TEST(MidiClock, StartSongPositionAndAStoppedClock) {
    const double interval = 60.0 / (120.0 * kPpq);  // half a second a beat
    MidiClockFollower clock;
    EXPECT_FALSE(clock.Bpm());
    int i = 0;
    for (; i < 3 * kPpq; ++i) clock.Pulse(10.0 + i * interval);
    EXPECT_NEAR(*clock.Bpm(), 120.0, 1e-6);
    // Counted from no Start: beat 0 at the first pulse.
    EXPECT_NEAR(*clock.BeatOrigin(), 10.0, 1e-6);
    // Start: the next pulse is beat 0, the tempo holds meanwhile.
    clock.Start();
    EXPECT_NEAR(*clock.Bpm(), 120.0, 1e-6);
    EXPECT_NEAR(*clock.BeatOrigin(), 10.0 + i * interval, 1e-6);
    clock.Pulse(10.0 + i++ * interval);
    EXPECT_NEAR(*clock.BeatOrigin(), 10.0 + (i - 1) * interval, 1e-6);
    // Song Position 8 sixteenths (two beats): the next pulse is beat 2.
    clock.SongPosition(8);
    clock.Pulse(10.0 + i * interval);
    EXPECT_NEAR(*clock.BeatOrigin(), 10.0 + i * interval - 1.0, 1e-6);
    // The clock stops: the tempo stays. It comes back at 90 after a pause
    // and is read afresh, not mixed with the old pulses.
    const double back = 10.0 + i * interval + 30.0;
    const double slower = 60.0 / (90.0 * kPpq);
    for (int k = 0; k < 2 * kPpq; ++k) clock.Pulse(back + k * slower);
    EXPECT_NEAR(*clock.Bpm(), 90.0, 0.05);
    // Pulses out of order are no times of this clock.
    clock.Pulse(back);
    EXPECT_NEAR(*clock.Bpm(), 90.0, 0.05);
}

TEST(MidiClock, ATempoChangeIsFollowedWithinTheWindow) {
    MidiClockFollower clock;
    double t = 0.0;
    for (int k = 0; k < 8 * kPpq; ++k) clock.Pulse(t += 60.0 / (100.0 * kPpq));
    for (int k = 0; k < 5 * kPpq; ++k) clock.Pulse(t += 60.0 / (140.0 * kPpq));
    EXPECT_NEAR(*clock.Bpm(), 140.0, 0.05);
}

}  // namespace
