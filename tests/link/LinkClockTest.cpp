// Two peers of a Link session, side by side in this process, on the loopback
// of a network namespace of their own: nothing leaves the machine and no
// other session on the network gets in.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "LinkClock.h"
#include "PrivateNetwork.h"
#include "UniqueFd.h"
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

// The discovery channel of the session, as another peer on this namespace's
// loopback sees it: the multicast group every peer announces itself to.
class DiscoverySocket {
public:
    DiscoverySocket() {
        m_fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = bind(m_fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr(kGroup);
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_bound &&
                  setsockopt(m_fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    }
    bool ok() const { return m_fd && m_bound; }

    // The next announcement (an "alive" message) and where it came from.
    std::optional<std::pair<std::vector<uint8_t>, sockaddr_in>> Announcement() {
        for (int tries = 0; tries < 100; ++tries) {
            pollfd p{m_fd.get(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            std::vector<uint8_t> bytes(512);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(m_fd.get(), bytes.data(), bytes.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n > kHeaderSize && std::memcmp(bytes.data(), kMagic, 8) == 0 && bytes[8] == 1) {
                bytes.resize(static_cast<std::size_t>(n));
                return std::make_pair(bytes, from);
            }
        }
        return std::nullopt;
    }
    void SendTo(const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
        sendto(m_fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

    static constexpr uint16_t kPort = 20808;
    static constexpr const char* kGroup = "224.76.78.75";
    static constexpr char kMagic[9] = "_asdp_v\x01";
    // Magic, message type, time to live, group, sender's node id.
    static constexpr int kHeaderSize = 8 + 1 + 1 + 2 + 8;

private:
    tamber::UniqueFd m_fd;
    bool m_bound = false;
};

// The payload entry `key` of an announcement (big-endian key and size).
std::optional<std::vector<uint8_t>> Entry(const std::vector<uint8_t>& message, const char* key) {
    std::size_t at = DiscoverySocket::kHeaderSize;
    while (at + 8 <= message.size()) {
        const uint32_t size = (uint32_t{message[at + 4]} << 24) |
                              (uint32_t{message[at + 5]} << 16) | (uint32_t{message[at + 6]} << 8) |
                              message[at + 7];
        if (at + 8 + size > message.size()) break;
        if (std::memcmp(&message[at], key, 4) == 0)
            return std::vector<uint8_t>(message.begin() + static_cast<long>(at) + 8,
                                        message.begin() + static_cast<long>(at + 8 + size));
        at += 8 + size;
    }
    return std::nullopt;
}

void PutBig(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutEntry(std::vector<uint8_t>& out, const char* key, const std::vector<uint8_t>& value) {
    out.insert(out.end(), key, key + 4);
    PutBig(out, value.size(), 4);
    out.insert(out.end(), value.begin(), value.end());
}

// An announcement from node `node` that it is in session `session`, whose
// timeline is (microseconds per beat, beat origin in millionths of a beat,
// time origin in microseconds), stopped.
std::vector<uint8_t> Announce(const std::array<uint8_t, 8>& node,
                              const std::vector<uint8_t>& session, int64_t microsPerBeat,
                              int64_t beatOrigin, int64_t timeOrigin) {
    std::vector<uint8_t> m(DiscoverySocket::kMagic, DiscoverySocket::kMagic + 8);
    m.push_back(1);  // alive
    m.push_back(5);  // seconds to live
    PutBig(m, 0, 2);
    m.insert(m.end(), node.begin(), node.end());
    std::vector<uint8_t> timeline;
    for (int64_t v : {microsPerBeat, beatOrigin, timeOrigin})
        PutBig(timeline, static_cast<uint64_t>(v), 8);
    PutEntry(m, "tmln", timeline);
    PutEntry(m, "sess", session);
    std::vector<uint8_t> startStop = {0};
    PutBig(startStop, 0, 8);
    PutBig(startStop, 0, 8);
    PutEntry(m, "stst", startStop);
    // Where its clock would be measured; the session is already ours, so
    // nothing is measured, and nobody answers there.
    std::vector<uint8_t> endpoint;
    PutBig(endpoint, INADDR_LOOPBACK, 4);
    PutBig(endpoint, 9, 2);
    PutEntry(m, "mep4", endpoint);
    return m;
}

}  // namespace

// Catches hostile timelines that reach the frame clock as nonsense: a
// stranger who sends our own session id with a beat origin near 2^62 (the
// session then adopts it) leaves a tempo in range, a phase within the
// quantum and a beat period and origin the frame clock can use. The session's
// library itself overflows on such a timeline (its Beats arithmetic); the
// sanitizer build lets through only those reports, from its headers (see
// link_ubsan.supp), so any fault of Tamber's own code here still stops it.
TEST_F(LinkTest, HostileTimelineLeavesTheClockSound) {
    DiscoverySocket discovery;
    ASSERT_TRUE(discovery.ok()) << std::strerror(errno);
    LinkClock victim(120.0);
    victim.Enable(true);
    const auto heard = discovery.Announcement();
    ASSERT_TRUE(heard) << "no announcement from the session";
    const auto session = Entry(heard->first, "sess");
    ASSERT_TRUE(session && session->size() == 8);

    const std::array<uint8_t, 8> stranger = {'s', 't', 'r', 'a', 'n', 'g', 'e', 'r'};
    struct Case {
        double bpm;  // a tempo of its own, to see the session take it
        int64_t beatOrigin;
        int64_t timeOrigin;
    };
    // Each origin past the one before, so the session takes every one.
    const Case cases[] = {
        {133.0, int64_t{1} << 62, 0},
        {97.0, (int64_t{1} << 62) + (int64_t{1} << 40), INT64_MIN / 2},
        {150.0, (int64_t{1} << 62) + (int64_t{1} << 41), INT64_MAX / 2},
        {71.0, INT64_MAX - 1, 0},
        {180.0, INT64_MAX, INT64_MIN},
    };
    // What the frame clock is given is in range and usable.
    const auto expectSound = [&](double bpm) {
        for (int quantum : {1, 4, 7}) {
            SCOPED_TRACE("quantum " + std::to_string(quantum));
            const LinkClock::Beat beat = victim.BeatAt(victim.Now(), quantum);
            EXPECT_NEAR(beat.tempo, bpm, 0.01);
            EXPECT_GE(beat.phase, 0.0);
            EXPECT_LE(beat.phase, quantum);
            double period = 0, origin = 0;
            LinkClock::ToClock(beat, 5000.0, period, origin);
            EXPECT_NEAR(period, 60.0 / beat.tempo, 1e-12);
            const double phase = FrameClock::BeatPhase(5000.0, origin, period, quantum);
            EXPECT_GE(phase, 0.0);
            EXPECT_LE(phase, 1.0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.beatOrigin) + " " + std::to_string(c.timeOrigin));
        const auto microsPerBeat = static_cast<int64_t>(std::llround(60e6 / c.bpm));
        discovery.SendTo(Announce(stranger, *session, microsPerBeat, c.beatOrigin, c.timeOrigin),
                         heard->second);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return std::fabs(victim.BeatAt(victim.Now(), 4).tempo - c.bpm) < 0.01;
        })) << "the session never took the timeline";
        expectSound(c.bpm);
    }
    // A tempo proposed on the last of them goes through as well.
    victim.ProposeTempo(90.0, victim.Now());
    expectSound(90.0);
}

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
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::fabs(a.BeatAt(a.Now(), 4).tempo - b.BeatAt(b.Now(), 4).tempo) < 1e-3; }));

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
        EXPECT_LT(
            CycleDistance(FramePhase(a, now, clip, quantum), FramePhase(b, now, clip, quantum)),
            1e-3)
            << "quantum " << quantum;
        // One beat later on the clip clock the phase has moved by 1/quantum.
        double period = 0, origin = 0;
        LinkClock::ToClock(b.BeatAt(now, quantum), clip, period, origin);
        EXPECT_NEAR(period, 60.0 / 133.0, 1e-6);
        const double later = FrameClock::BeatPhase(clip + period, origin, period, quantum);
        EXPECT_LT(
            CycleDistance(later, std::fmod(FramePhase(b, now, clip, quantum) + 1.0 / quantum, 1.0)),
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

// Catches values a hostile session leaves behind that the conversion takes
// as they are: a period and origin that are not finite, or a period outside
// the session's tempo range.
TEST(LinkToClock, ValuesOutOfRangeGiveAUsableClock) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        LinkClock::Beat beat;
        double period;
        double origin;
    };
    const Case cases[] = {
        {{nan, 1.0}, 0.5, 99.5},
        {{inf, 1.0}, 60.0 / 999.0, 100.0 - 60.0 / 999.0},
        {{0.0, 1.0}, 3.0, 97.0},
        {{-5.0, 1.0}, 3.0, 97.0},
        {{1e300, 0.0}, 60.0 / 999.0, 100.0},
        {{120.0, nan}, 0.5, 100.0},
        {{120.0, inf}, 0.5, 100.0},
        {{120.0, -inf}, 0.5, 100.0},
        {{120.0, 1e300}, 0.5, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.beat.tempo) + " " + std::to_string(c.beat.phase));
        double period = 0, origin = 0;
        LinkClock::ToClock(c.beat, 100.0, period, origin);
        EXPECT_DOUBLE_EQ(period, c.period);
        EXPECT_DOUBLE_EQ(origin, c.origin);
    }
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
