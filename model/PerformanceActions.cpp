#include "PerformanceActions.h"

#include <cstdio>

#include "FrameClock.h"

std::string SetTempoAsTapped(ClockMembers members, double bpm, double clipTime) {
    members.beatPeriod = 60.0 / bpm;
    members.beatOrigin = clipTime;
    // A tap soon after continues from here, as after a tap that set the tempo.
    members.tapCount = 0.0;
    members.tapIntervalSum = 0.0;
    members.lastTapTime = clipTime;
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", bpm);
    return text;
}
