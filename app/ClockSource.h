#pragma once
// The two clocks the frame clock's handlers read: the clip clock (Movira's
// qlGetTime, seconds) for the phase and the tapped tempo, and the 32-bit
// monotonic millisecond counter for the frames-per-second count.
//
// The program always reads the real clocks. Tests replace them, so that
// they can put a tick or a tap at any moment without waiting for it.

#include <cstdint>
#include <functional>

class ClockSource {
public:
    using ClipClock = std::function<double()>;
    using TickClock = std::function<uint32_t()>;

    // Seconds of the clip clock: qlGetTime unless replaced.
    static double ClipTime();
    // Milliseconds of the tick counter (wraps at 2^32): FrameClock::TickCountMs
    // unless replaced.
    static uint32_t TickMs();

    // Replaces both clocks; an empty function leaves that clock real.
    // Restore goes back to the real ones.
    static void Replace(ClipClock clip, TickClock tick);
    static void Restore();

private:
    static ClipClock& Clip();
    static TickClock& Tick();
};
