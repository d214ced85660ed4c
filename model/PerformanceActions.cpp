#include "PerformanceActions.h"

#include <cstdio>

#include "FrameClock.h"

std::string SetTempoAsTapped(ClockState& clock, double bpm, double clipTime) {
    clock.beatPeriod = 60.0 / bpm;
    clock.beatOrigin = clipTime;
    // A tap soon after continues from here, as after a tap that set the tempo.
    clock.tapCount = 0.0;
    clock.tapIntervalSum = 0.0;
    clock.lastTapTime = clipTime;
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", bpm);
    return text;
}
