#pragma once
// The tempo session of the local network (Ableton Link) as the frame clock
// sees it: a tempo and a beat grid. While linked, the window's beat period
// and beat 0 are taken from here at every tick, so the phase climbs over
// "Beat Count:" beats (the quantum) in step with every other peer.
//
// Free of any toolkit; Link's own threads do the networking. All calls come
// from one thread (the GUI thread).

#include <chrono>
#include <cstddef>
#include <memory>

class LinkClock {
public:
    // Not joined yet: Enable joins. bpm is the tempo a new session starts with.
    explicit LinkClock(double bpm = 120.0);
    ~LinkClock();
    LinkClock(const LinkClock&) = delete;
    LinkClock& operator=(const LinkClock&) = delete;

    void Enable(bool on);
    bool IsEnabled() const;
    // Other peers in the session.
    std::size_t Peers() const;

    // Link's clock (microseconds of the monotonic clock Link uses).
    std::chrono::microseconds Now() const;

    struct Beat {
        double tempo = 0.0;  // beats per minute
        double phase = 0.0;  // beats since the last quantum boundary, 0..quantum
    };
    // The session's tempo and phase at Link time `at` for a quantum of
    // `quantum` beats (1..100, "Beat Count:"). Whatever timeline a peer has
    // set, the tempo is within 20..999 and the phase within 0..quantum.
    Beat BeatAt(std::chrono::microseconds at, int quantum) const;
    // Proposes a tempo (20..999 beats per minute, clamped; not a number is
    // ignored) to the session from `at` on.
    void ProposeTempo(double bpm, std::chrono::microseconds at);

    // The beat period and beat 0, on a clock that reads clipTime at the
    // moment `beat` was taken, that make the frame clock's beat phase equal
    // the session's phase over the quantum. A tempo outside 20..999 counts
    // as the nearest of those (not a number as 120), a phase outside 0..100
    // as 0.
    static void ToClock(const Beat& beat, double clipTime, double& beatPeriod, double& beatOrigin);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
