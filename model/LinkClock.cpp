#include "LinkClock.h"

#include <algorithm>
#include <cmath>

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

namespace {

constexpr double kMinTempo = 20.0;
constexpr double kMaxTempo = 999.0;
constexpr double kMaxQuantum = 100.0;  // "Beat Count:"

// The session's tempo as the frame clock may use it. Any peer can set the
// session's timeline, and the library does its beat arithmetic in wrapping
// 64-bit integers: what comes back is checked, never trusted.
double UsableTempo(double bpm) {
    if (std::isnan(bpm)) return 120.0;
    return std::clamp(bpm, kMinTempo, kMaxTempo);
}

}  // namespace

LinkClock::Beat LinkClock::BeatAt(std::chrono::microseconds at, int quantum) const {
    const double q = std::clamp(static_cast<double>(quantum), 1.0, kMaxQuantum);
    const auto state = m_impl->link.captureAppSessionState();
    Beat beat;
    beat.tempo = UsableTempo(state.tempo());
    // Within 0..q whatever a wrapped timeline gives.
    const double phase = state.phaseAtTime(at, q);
    beat.phase = std::isfinite(phase) ? std::fmod(phase, q) : 0.0;
    if (beat.phase < 0) beat.phase += q;
    return beat;
}

void LinkClock::ProposeTempo(double bpm, std::chrono::microseconds at) {
    if (!std::isfinite(bpm)) return;
    auto state = m_impl->link.captureAppSessionState();
    state.setTempo(UsableTempo(bpm), at);
    m_impl->link.commitAppSessionState(state);
}

void LinkClock::ToClock(const Beat& beat, double clipTime, double& beatPeriod, double& beatOrigin) {
    beatPeriod = 60.0 / UsableTempo(beat.tempo);
    // Beat 0 on the last quantum boundary: the phase then counts from 0 there.
    // A phase no quantum can have counts as that boundary.
    const bool usable = beat.phase >= 0.0 && beat.phase <= kMaxQuantum;
    beatOrigin = clipTime - (usable ? beat.phase : 0.0) * beatPeriod;
}
