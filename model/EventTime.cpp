/*
 * Dates an event by its tick delay if that is at most kMaxDelay, else by a clock offset remembered
 * between calls.
 */
#include "EventTime.h"

double EventTime::ToClipTime(uint32_t eventMs, double now, uint32_t tickMs) {
    if (eventMs == 0) return now;
    // Unsigned difference: right across the wrap of both counters.
    const uint32_t delayMs = tickMs - eventMs;
    if (delayMs <= static_cast<uint32_t>(kMaxDelay * 1000)) return now - delayMs / 1000.0;

    const double stamp = eventMs / 1000.0;
    const double offset = now - stamp;
    // The last test relearns an offset that dates the event over 30 s back, as after the stamp
    // wraps.
    if (!m_known || offset < m_offset || stamp + m_offset < now - kMaxDelay) {
        m_offset = offset;
        m_known = true;
    }
    return stamp + m_offset;
}
