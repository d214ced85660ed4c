#pragma once
// The frame-clock members, as the performance model holds them, for tests.

#include "FrameClock.h"

struct WindowMembers {
    double position = 0.0;
    double lastTapTime = 0.0;
    double tapCount = 0.0;
    double tapIntervalSum = 0.0;
    double beatPeriod = 0.0;
    double beatOrigin = 0.0;
    ClockMembers refs() {
        return {position, lastTapTime, tapCount, tapIntervalSum, beatPeriod, beatOrigin};
    }
};
