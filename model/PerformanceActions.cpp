/*
 * Arithmetic on the clock values behind the tempo actions: each function changes the period, the
 * time of beat 0 or both, so that the beat count at clipTime is reset, kept or rounded. A period
 * that is not above 0 means there is no tempo to work from, and only setting a tempo gets out of
 * that state.
 */
#include "PerformanceActions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FrameClock.h"

namespace {

std::string TempoText(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", bpm);
    return text;
}

}  // namespace

std::string SetTempoAsTapped(ClockState& clock, double bpm, double clipTime) {
    clock.beatPeriod = 60.0 / bpm;
    clock.beatOrigin = clipTime;
    // A tap soon after continues from here, as after a tap that set the tempo.
    clock.tapCount = 0.0;
    clock.tapIntervalSum = 0.0;
    clock.lastTapTime = clipTime;
    return TempoText(bpm);
}

std::optional<std::string> ScaleTempoKeepingPhase(ClockState& clock, double factor,
                                                  double clipTime) {
    // Written as negated comparisons so that not-a-number is refused too.
    if (!(clock.beatPeriod > 0.0) || !(factor > 0.0)) return std::nullopt;
    const double bpm = std::clamp(60.0 / clock.beatPeriod * factor, 20.0, 999.0);
    const double period = 60.0 / bpm;
    // The beats counted at clipTime stay as they were: no jump of the picture.
    const double beats = (clipTime - clock.beatOrigin) / clock.beatPeriod;
    // With beat 0 at 10 s, period 0.5, clipTime 12 and factor 2, 4 beats stay 4: period 0.25, beat
    // 0 at 11 s.
    clock.beatOrigin = clipTime - beats * period;
    clock.beatPeriod = period;
    return TempoText(bpm);
}

bool ResyncBeat(ClockState& clock, double clipTime) {
    if (!(clock.beatPeriod > 0.0)) return false;
    const double beats = (clipTime - clock.beatOrigin) / clock.beatPeriod;
    clock.beatOrigin = clipTime - std::round(beats) * clock.beatPeriod;
    return true;
}

bool RestartBeat(ClockState& clock, double clipTime) {
    if (!(clock.beatPeriod > 0.0)) {
        clock.freeOrigin = clipTime;
        return false;
    }
    clock.beatOrigin = clipTime;
    return true;
}
