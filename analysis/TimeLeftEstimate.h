#pragma once

#include <optional>

// The time a run over frames 1 .. lastFrame still needs, from the moments
// frames were shown. The first frame shown is late (nothing is ready before
// it) and the next ones come in bursts (flows computed side by side end
// together), so the rate is measured from the first frame shown on, and only
// once enough frames have been shown after it to span a few bursts; before
// that there is no estimate.
class TimeLeftEstimate {
public:
    // minFrames: frames that must follow the first one shown before an
    // estimate is given (at least 1).
    TimeLeftEstimate(unsigned lastFrame, unsigned minFrames);

    // Frame number `frame` was shown at `seconds` (any clock that does not
    // go back).
    void Shown(unsigned frame, double seconds);
    // Seconds still needed, or nothing while there is no sound measure.
    std::optional<double> SecondsLeft() const;

    // The frames to wait for when flowsInFlight flows are computed at once:
    // two bursts, and never fewer than four frames.
    static unsigned MinFramesFor(unsigned flowsInFlight);

private:
    unsigned m_lastFrame;
    unsigned m_minFrames;
    bool m_started = false;
    unsigned m_firstFrame = 0;
    double m_firstSeconds = 0;
    unsigned m_latestFrame = 0;
    double m_latestSeconds = 0;
};
