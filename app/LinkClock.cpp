/*
 * Wraps an Ableton Link session so that its types stay out of the header. BeatAt reads tempo and
 * phase from one captured state, so the two belong together, and ToClock turns them into the
 * period and origin of another clock.
 */
#include "LinkClock.h"

#include <algorithm>

#include <ableton/Link.hpp>

struct LinkClock::Impl {
    explicit Impl(double bpm) : link(bpm) {}
    ableton::Link link;
};

LinkClock::LinkClock(double bpm) : m_impl(std::make_unique<Impl>(bpm)) {}

LinkClock::~LinkClock() {
    // Leaving says goodbye to the peers, so they drop this one at once.
    m_impl->link.enable(false);
}

void LinkClock::Enable(bool on) { m_impl->link.enable(on); }

bool LinkClock::IsEnabled() const { return m_impl->link.isEnabled(); }

std::size_t LinkClock::Peers() const { return m_impl->link.numPeers(); }

std::chrono::microseconds LinkClock::Now() const { return m_impl->link.clock().micros(); }

LinkClock::Beat LinkClock::BeatAt(std::chrono::microseconds at, int quantum) const {
    const double q = std::max(1, quantum);
    const auto state = m_impl->link.captureAppSessionState();
    Beat beat;
    beat.tempo = state.tempo();
    beat.phase = state.phaseAtTime(at, q);
    return beat;
}

void LinkClock::ProposeTempo(double bpm, std::chrono::microseconds at) {
    auto state = m_impl->link.captureAppSessionState();
    // This changes the captured copy alone; the session learns of it through the commit.
    state.setTempo(bpm, at);
    m_impl->link.commitAppSessionState(state);
}

void LinkClock::ToClock(const Beat& beat, double clipTime, double& beatPeriod,
                        double& beatOrigin) {
    // Tempo must not be 0, as it is in a default Beat. At 120 with phase 1.5 and clipTime 10, the
    // period is 0.5 and the origin 9.25.
    beatPeriod = 60.0 / beat.tempo;
    // Beat 0 on the last quantum boundary: the phase then counts from 0 there.
    beatOrigin = clipTime - beat.phase * beatPeriod;
}
