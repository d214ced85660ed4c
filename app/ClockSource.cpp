/*
 * Reads each clock through a replaceable function, where an empty one stands for the real clock.
 */
#include "ClockSource.h"

#include <utility>

#include "FrameClock.h"
#include "movira.h"

double ClockSource::ClipTime() {
    const ClipClock& clip = Clip();
    return clip ? clip() : qlGetTime();
}

uint32_t ClockSource::TickMs() {
    const TickClock& tick = Tick();
    return tick ? tick() : FrameClock::TickCountMs();
}

void ClockSource::Replace(ClipClock clip, TickClock tick) {
    Clip() = std::move(clip);
    Tick() = std::move(tick);
}

void ClockSource::Restore() { Replace(nullptr, nullptr); }

// A local static is built on first use, so it is ready even for a caller that runs during static
// initialisation.
ClockSource::ClipClock& ClockSource::Clip() {
    static ClipClock clip;
    return clip;
}

ClockSource::TickClock& ClockSource::Tick() {
    static TickClock tick;
    return tick;
}
