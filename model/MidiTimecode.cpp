#include "MidiTimecode.h"

#include <cmath>

namespace {

constexpr double kRates[] = {24.0, 25.0, 30000.0 / 1001.0, 30.0};

}  // namespace

std::optional<double> MidiTimecode::ToSeconds(int rate, int h, int m, int s, int f) {
    if (rate < 0 || rate > 3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0)
        return std::nullopt;
    const int nominal = rate == 0 ? 24 : rate == 1 ? 25 : 30;
    if (f >= nominal) return std::nullopt;
    if (rate != 2) return h * 3600.0 + m * 60.0 + s + static_cast<double>(f) / nominal;
    // Drop-frame: frames 0 and 1 are left out of every minute but each tenth.
    if (s == 0 && f < 2 && m % 10 != 0) return std::nullopt;
    const long minutes = h * 60L + m;
    const long frame = (minutes * 60 + s) * 30L + f - 2 * (minutes - minutes / 10);
    return static_cast<double>(frame) * 1001.0 / 30000.0;
}

bool MidiTimecode::ToClock(double timeline, double offset, double duration, int beatCount,
                           double clipNow, double& beatPeriod, double& beatOrigin) {
    if (!(duration > 0.0) || !std::isfinite(duration)) return false;
    // Beat 0 where the timeline last passed the offset or a whole number of
    // durations from it (before the offset too): the phase climbs 0..1 over
    // each duration, never below 0.
    double since = timeline - offset;
    since -= std::floor(since / duration) * duration;
    beatPeriod = duration / (beatCount < 1 ? 1 : beatCount);
    beatOrigin = clipNow - since;
    return true;
}

void MidiTimecode::QuarterFrame(int data, double now) {
    const int piece = (data >> 4) & 0x07;
    // A piece out of turn (a timeline running backwards, a lost byte) ends
    // the run; the next piece 0 starts another.
    if (piece == 0) {
        m_run = true;
    } else if (!m_run || piece != m_nextPiece) {
        m_run = false;
    }
    m_pieces[piece] = data & 0x0F;
    m_nextPiece = (piece + 1) % 8;
    m_running = true;
    m_at = now;
    if (m_base) ++m_quarters;
    if (piece != 7 || !m_run) return;
    m_run = false;
    const int rate = (m_pieces[7] >> 1) & 0x03;
    const std::optional<double> seconds =
        ToSeconds(rate, m_pieces[6] | ((m_pieces[7] & 1) << 4), m_pieces[4] | (m_pieces[5] << 4),
                  m_pieces[2] | (m_pieces[3] << 4), m_pieces[0] | (m_pieces[1] << 4));
    if (!seconds) return;
    m_rate = kRates[rate];
    m_base = *seconds;
    // Piece 0 came with the frame; piece 7 is seven quarters on.
    m_quarters = 7;
}

void MidiTimecode::FullFrame(int hr, int mn, int sc, int fr, double now) {
    const int rate = (hr >> 5) & 0x03;
    const std::optional<double> seconds = ToSeconds(rate, hr & 0x1F, mn, sc, fr);
    if (!seconds) return;
    m_rate = kRates[rate];
    m_base = *seconds;
    m_quarters = 0;
    m_run = false;
    // A located timeline stands until its quarter frames come.
    m_running = false;
    m_at = now;
}

std::optional<double> MidiTimecode::Seconds(double now) const {
    if (!m_base) return std::nullopt;
    const double last = *m_base + m_quarters / (4.0 * m_rate);
    if (!m_running) return last;
    const double since = now - m_at;
    // Run on to the next quarter frame's place, no further: a stopped
    // timeline holds there.
    if (since < 0.0) return last;
    const double quarter = 1.0 / (4.0 * m_rate);
    return last + (since < quarter ? since : quarter);
}
