#include "MidiClock.h"

namespace {

// A pulse this many fitted intervals after the last one ends the run: the
// clock was stopped, and the old pulses say nothing of the new tempo.
constexpr double kGapIntervals = 8.0;
// Without a fit yet: pulses further apart than this are slower than any
// tempo of the table (20 BPM is 0.125 s a pulse).
constexpr double kLongestPulse = 0.25;

}  // namespace

void MidiClockFollower::Pulse(double t) {
    if (!m_samples.empty()) {
        const double since = t - m_samples.back().time;
        if (!(since > 0.0)) return;  // out of order: not a time of this clock
        const double interval = m_bpm ? 60.0 / (*m_bpm * kPulsesPerBeat) : kLongestPulse;
        if (since > kGapIntervals * interval) m_samples.clear();
    }
    m_samples.push_back({static_cast<double>(m_next), t});
    ++m_next;
    if (m_samples.size() > kWindow) m_samples.pop_front();
    Fit();
}

void MidiClockFollower::Start() { SongPosition(0); }

void MidiClockFollower::SongPosition(int sixteenths) {
    // The pulses kept count on from the new place: the tempo stays.
    const int64_t next = static_cast<int64_t>(sixteenths) * (kPulsesPerBeat / 4);
    const double shift = static_cast<double>(next - m_next);
    for (Sample& s : m_samples) s.count += shift;
    m_next = next;
    Fit();
}

void MidiClockFollower::Fit() {
    const std::size_t n = m_samples.size();
    if (n < 2) return;
    // Least squares of time over count, about the means so that large
    // clock values lose no precision.
    double meanCount = 0.0, meanTime = 0.0;
    for (const Sample& s : m_samples) {
        meanCount += s.count;
        meanTime += s.time - m_samples.front().time;
    }
    meanCount /= static_cast<double>(n);
    meanTime /= static_cast<double>(n);
    double sxx = 0.0, sxy = 0.0;
    for (const Sample& s : m_samples) {
        const double dc = s.count - meanCount;
        sxx += dc * dc;
        sxy += dc * (s.time - m_samples.front().time - meanTime);
    }
    if (!(sxx > 0.0) || !(sxy > 0.0)) return;
    const double perPulse = sxy / sxx;
    m_bpm = 60.0 / (perPulse * kPulsesPerBeat);
    m_origin = m_samples.front().time + meanTime - perPulse * meanCount;
}
