/*
 * Remembers only the first and the latest frame shown, and extrapolates the average time per frame
 * between them over the frames still to come.
 */
#include "TimeLeftEstimate.h"

#include <algorithm>

TimeLeftEstimate::TimeLeftEstimate(unsigned lastFrame, unsigned minFrames)
    : m_lastFrame(lastFrame), m_minFrames(std::max(minFrames, 1u)) {}

unsigned TimeLeftEstimate::MinFramesFor(unsigned flowsInFlight) {
    return std::max(4u, 2 * flowsInFlight);
}

void TimeLeftEstimate::Shown(unsigned frame, double seconds) {
    if (!m_started) {
        m_started = true;
        m_firstFrame = m_latestFrame = frame;
        m_firstSeconds = m_latestSeconds = seconds;
        return;
    }
    if (frame <= m_latestFrame) return;
    m_latestFrame = frame;
    m_latestSeconds = std::max(seconds, m_latestSeconds);
}

std::optional<double> TimeLeftEstimate::SecondsLeft() const {
    // Shown never lets the latest frame fall below the first, so the unsigned difference cannot
    // wrap. The minimum of at least 1 also keeps the division below from a zero divisor.
    if (!m_started || m_latestFrame - m_firstFrame < m_minFrames) return std::nullopt;
    const double perFrame =
        (m_latestSeconds - m_firstSeconds) / static_cast<double>(m_latestFrame - m_firstFrame);
    const unsigned left = m_lastFrame > m_latestFrame ? m_lastFrame - m_latestFrame : 0;
    // Frame 1 at 2 s and frame 9 at 6 s give 0.5 s a frame; with frame 20 last, 11 remain: 5.5 s.
    return perFrame * left;
}
