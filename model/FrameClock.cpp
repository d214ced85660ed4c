#include "FrameClock.h"

#include <chrono>
#include <cmath>
#include <cstdio>

TickResult FrameClock::Tick(const TickInputs& in, ClockState& clock) {
    TickResult result;
    if (!m_started) {
        m_started = true;
        m_secondStart = in.nowMs;
    }
    if (!in.hasVideo) {
        return result;
    }

    uint32_t frame = m_lastFrame;
    if (!in.playing) {
        frame = static_cast<uint32_t>(in.sliderValue);
        if (in.pick) frame = in.pick(frame);
        // A one-frame video has slider maximum 0; its only position is 0.
        clock.position =
            in.sliderMax != 0 ? static_cast<double>(in.sliderValue) / in.sliderMax : 0.0;
    } else if (const std::optional<Due> due = DueAt(in, clock, in.clipTime)) {
        // Without a global store the picture holds; the glue retries opening
        // it inside the mapping at every playing tick.
        clock.position = due->phase;
        frame = due->frame;
        if (in.pick) frame = in.pick(frame);
    }

    if (frame != m_lastFrame) {
        result.showFrame = true;
        result.frame = frame;
        m_lastFrame = frame;
        ++m_shownFrames;
    }

    // Unsigned difference: stays right across the 32-bit wrap of the counter.
    if (in.nowMs - m_secondStart > 1000u) {
        char line[32];
        std::snprintf(line, sizeof line, "FPS: %d", m_shownFrames);
        result.fpsLine = line;
        m_secondStart += 1000u;
        m_shownFrames = 0;
    }
    return result;
}

std::optional<std::string> FrameClock::BeatTap(ClockState& clock, double t) {
    std::optional<std::string> tempo;
    if (t - 2.0 > clock.lastTapTime) {
        // A new run: beat 0 moves here, a running tempo keeps its period.
        clock.tapCount = 0.0;
        clock.tapIntervalSum = 0.0;
        clock.beatOrigin = t;
    } else {
        clock.tapCount += 1.0;
        clock.tapIntervalSum += t - clock.lastTapTime;
        if (clock.tapCount >= 4.0) {
            clock.beatPeriod = clock.tapIntervalSum / clock.tapCount;
            char text[32];
            std::snprintf(text, sizeof text, "%0.2f", 60.0 / clock.beatPeriod);
            tempo = text;
        }
    }
    clock.lastTapTime = t;
    return tempo;
}

std::string FrameClock::ClearBeat(ClockState& clock) {
    // The last tap time and beat 0 stay: a tap soon after continues the run's timing.
    clock.tapCount = 0.0;
    clock.tapIntervalSum = 0.0;
    clock.beatPeriod = 0.0;
    return "0.0";
}

std::optional<FrameClock::Due> FrameClock::DueAt(const TickInputs& in, const ClockState& clock,
                                                 double t) {
    // A clip without frames has no frame to pick.
    if (in.frameCount == 0 || !in.position) return std::nullopt;
    const double phase = PlayingPhase(in, clock, t);
    const std::optional<double> r = in.position(phase);
    if (!r) return std::nullopt;
    return Due{phase, FrameAt(*r, in.frameCount)};
}

double FrameClock::PlayingPhase(const TickInputs& in, const ClockState& clock, double t) {
    if (clock.beatPeriod != 0.0)
        return BeatPhase(t, clock.beatOrigin, clock.beatPeriod, in.beatCount);
    const double phase = FreeRunningPhase(t - clock.freeOrigin, in.frameCount, in.frameRate);
    // A moment before a restart's phase 0 (a key stamped before it) is the
    // end of the turn before, not a phase below 0.
    return phase < 0.0 ? phase + 1.0 : phase;
}

double FrameClock::FreeRunningPhase(double clipTime, uint32_t frameCount, double frameRate) {
    const double duration = static_cast<double>(frameCount) / frameRate;
    return std::fmod(clipTime, duration) / duration;
}

double FrameClock::BeatPhase(double clipTime, double beatOrigin, double beatPeriod, int beatCount) {
    const double beats = beatCount < 1 ? 1.0 : static_cast<double>(beatCount);
    const double x = (clipTime - beatOrigin) / beatPeriod;
    // k - (k remainder B) with the remainder taking the sign of k. Done on
    // whole doubles: the same numbers as 32-bit integers wherever those hold
    // k, and still defined for a k beyond them (a tiny beat period).
    const double k = std::trunc(x);
    const double base = k - std::fmod(k, beats);
    return (x - base) / beats;
}

uint32_t FrameClock::FrameAt(double r, uint32_t n) {
    if (n == 0) {
        return 0;
    }
    const double scaled = r * static_cast<double>(n);
    // Out of the 64-bit range (or NaN) the conversion is undefined in C++;
    // take the x86 "integer indefinite" value, whose low 32 bits give frame 0.
    int64_t whole = INT64_MIN;
    if (scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0) {
        whole = static_cast<int64_t>(scaled);
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(whole)) % n;
}

uint32_t FrameClock::TickCountMs() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}
