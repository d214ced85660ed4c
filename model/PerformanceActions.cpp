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

std::string SetTempoAsTapped(ClockMembers members, double bpm, double clipTime) {
    members.beatPeriod = 60.0 / bpm;
    members.beatOrigin = clipTime;
    // A tap soon after continues from here, as after a tap that set the tempo.
    members.tapCount = 0.0;
    members.tapIntervalSum = 0.0;
    members.lastTapTime = clipTime;
    return TempoText(bpm);
}

std::optional<std::string> ScaleTempoKeepingPhase(ClockMembers members, double factor,
                                                  double clipTime) {
    if (!(members.beatPeriod > 0.0) || !(factor > 0.0)) return std::nullopt;
    const double bpm = std::clamp(60.0 / members.beatPeriod * factor, 20.0, 999.0);
    const double period = 60.0 / bpm;
    // The beats counted at clipTime stay as they were: no jump of the picture.
    const double beats = (clipTime - members.beatOrigin) / members.beatPeriod;
    members.beatOrigin = clipTime - beats * period;
    members.beatPeriod = period;
    return TempoText(bpm);
}

bool ResyncBeat(ClockMembers members, double clipTime) {
    if (!(members.beatPeriod > 0.0)) return false;
    const double beats = (clipTime - members.beatOrigin) / members.beatPeriod;
    members.beatOrigin = clipTime - std::round(beats) * members.beatPeriod;
    return true;
}

bool RestartBeat(ClockMembers members, double clipTime) {
    if (!(members.beatPeriod > 0.0)) return false;
    members.beatOrigin = clipTime;
    return true;
}
