// Two peers of a Link session, side by side in this process, on the loopback
// of a network namespace of their own: nothing leaves the machine and no
// other session on the network gets in.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "LinkClock.h"
#include "PrivateNetwork.h"
#include "WaitUntil.h"

namespace {

// Why the namespace could not be made; empty when it was.
std::string& SkipReason() {
    static std::string reason;
    return reason;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    }
};

// The frame clock's beat phase 0..1 for a peer at one moment, through the
// same members the window sets while linked.
double FramePhase(const LinkClock& link, std::chrono::microseconds at, double clipTime,
                  int quantum) {
    double period = 0;
    double origin = 0;
    LinkClock::ToClock(link.BeatAt(at, quantum), clipTime, period, origin);
    return FrameClock::BeatPhase(clipTime, origin, period, quantum);
}

// Distance of two phases on a circle of one cycle.
double CycleDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

}  // namespace

// Catches peers that do not find each other, a tempo proposal that does not
// reach the other peer, and beats that are not aligned to the session's grid
// (the frame clock of both peers must show the same phase at the same
// moment, for the same quantum and for a quantum twice as long).
TEST_F(LinkTest, TwoPeersShareTempoAndBeat) {
    LinkClock a(120.0);
    LinkClock b(90.0);
    a.Enable(true);
    b.Enable(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return a.Peers() == 1 && b.Peers() == 1; }))
        << "the peers never met";
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::fabs(a.BeatAt(a.Now(), 4).tempo - b.BeatAt(b.Now(), 4).tempo) < 1e-3;
    }));

    a.ProposeTempo(133.0, a.Now());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::fabs(b.BeatAt(b.Now(), 4).tempo - 133.0) < 1e-3; }))
        << "tempo stayed at " << b.BeatAt(b.Now(), 4).tempo;

    // Both peers' timelines agree once the new tempo has arrived; the clip
    // clock here is an arbitrary other clock read at the same moment.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto now = a.Now();
        return CycleDistance(FramePhase(a, now, 5000.0, 4), FramePhase(b, now, 5000.0, 4)) < 1e-3;
    }));
    for (int quantum : {1, 3, 4, 8}) {
        const auto now = a.Now();
        const double clip = 1234.5;
        EXPECT_LT(CycleDistance(FramePhase(a, now, clip, quantum), FramePhase(b, now, clip, quantum)),
                  1e-3)
            << "quantum " << quantum;
        // One beat later on the clip clock the phase has moved by 1/quantum.
        double period = 0, origin = 0;
        LinkClock::ToClock(b.BeatAt(now, quantum), clip, period, origin);
        EXPECT_NEAR(period, 60.0 / 133.0, 1e-6);
        const double later = FrameClock::BeatPhase(clip + period, origin, period, quantum);
        EXPECT_LT(CycleDistance(later, std::fmod(FramePhase(b, now, clip, quantum) + 1.0 / quantum,
                                                 1.0)),
                  1e-6);
    }
    // A quantum boundary falls on the same moment for both peers: where a's
    // 8-beat phase is 0, b's 4-beat phase is 0 too.
    const auto now = a.Now();
    const double p8 = a.BeatAt(now, 8).phase;
    const double p4 = b.BeatAt(now, 4).phase;
    EXPECT_NEAR(std::fmod(p8, 4.0), p4, 1e-3);
}

// Catches a clock that stops or jumps when the session goes away: the last
// peer keeps the session's tempo and beat.
TEST_F(LinkTest, SessionThatDisappearsLeavesTheTempo) {
    LinkClock b(100.0);
    b.Enable(true);
    {
        LinkClock a(140.0);
        a.Enable(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return b.Peers() == 1; }));
        a.ProposeTempo(150.0, a.Now());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return std::fabs(b.BeatAt(b.Now(), 4).tempo - 150.0) < 1e-3; }));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.Peers() == 0; }));
    const auto t0 = b.Now();
    const LinkClock::Beat before = b.BeatAt(t0, 4);
    EXPECT_NEAR(before.tempo, 150.0, 1e-3);
    // Half a second of Link time later the phase has moved by half a
    // second of beats (1.25 at 150 BPM; the session carries the tempo as a
    // beat length in microseconds, so it is 150 only to within 1e-3, and it
    // counts beats in millionths, so each phase is rounded to 1e-6).
    const LinkClock::Beat after = b.BeatAt(t0 + std::chrono::milliseconds(500), 4);
    EXPECT_NEAR(std::fmod(after.phase - before.phase + 4.0, 4.0), before.tempo / 120.0, 1e-5);
}

// Catches a beat grid that does not line up with the frame clock: the
// origin puts beat 0 on the last quantum boundary.
TEST(LinkToClock, OriginIsTheLastQuantumBoundary) {
    double period = 0, origin = 0;
    LinkClock::ToClock({120.0, 2.5}, 100.0, period, origin);
    EXPECT_DOUBLE_EQ(period, 0.5);
    EXPECT_DOUBLE_EQ(origin, 98.75);
    EXPECT_DOUBLE_EQ(FrameClock::BeatPhase(100.0, origin, period, 4), 2.5 / 4);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no network.
    if (!::testing::GTEST_FLAG(list_tests)) SkipReason() = testsupport::enterPrivateNetwork();
    return RUN_ALL_TESTS();
}
