#pragma once
// Turns the press time the X server stamps on an input event (milliseconds,
// wrapping at 2^32) into seconds of the clip clock, so a tap counts when the
// key went down, not when a busy GUI thread got to it.
//
// A local X server stamps events with the monotonic clock in milliseconds,
// the clock the clip clock and the tick counter read too: the delay since
// the press is then the tick counter minus the stamp. A stamp from another
// clock (a remote server) shows as a delay beyond kMaxDelay; then the offset
// between the clocks is estimated instead: every event is handled after it
// happened, so the smallest now - stamp seen is the best offset.

#include <cstdint>

class EventTime {
public:
    static constexpr double kMaxDelay = 30.0;

    // Clip time of an event stamped eventMs, handled at clip time now when
    // the monotonic millisecond counter read tickMs. A stamp of 0 (an event
    // the program made itself) gives now.
    double ToClipTime(uint32_t eventMs, double now, uint32_t tickMs);

private:
    bool m_known = false;
    double m_offset = 0.0;  // clip time minus server time, seconds
};
