#include "Quantize.h"

#include <algorithm>
#include <cmath>

QuantizedActions::QuantizedActions(PerformanceActions& target, Clock clock)
    : m_target(target), m_clock(std::move(clock)) {}

void QuantizedActions::Hold(Kind kind, std::function<void(PerformanceActions&)> run) {
    if (m_mode == Quantize::Off) {
        run(m_target);
        return;
    }
    // The newest of a kind is what the performer means now.
    std::erase_if(m_pending, [&](const Entry& e) { return e.kind == kind; });
    m_pending.push_back({kind, m_clock ? m_clock() : 0.0, std::move(run)});
}

void QuantizedActions::Tick(double now, double beatPeriod, double beatOrigin, int beatCount) {
    if (m_pending.empty()) return;
    const bool free = m_mode == Quantize::Off || !(beatPeriod > 0.0) || !std::isfinite(now);
    const double unit = beatPeriod * (m_mode == Quantize::Bar ? std::max(beatCount, 1) : 1);
    // The boundaries counted from beat 0 by the beat as it is now: a tempo or
    // beat 0 that changed while an action waited moves its boundary too, and
    // a beat 0 moved past it (a restart) is a boundary of its own.
    const auto boundary = [&](double t) { return std::floor((t - beatOrigin) / unit); };
    std::vector<Entry> due;
    std::erase_if(m_pending, [&](Entry& e) {
        if (!free && boundary(now) == boundary(e.asked)) return false;
        due.push_back(std::move(e));
        return true;
    });
    for (Entry& e : due) e.run(m_target);
}

void QuantizedActions::Play(bool playing) {
    Hold(Kind::Play, [playing](PerformanceActions& a) { a.Play(playing); });
}

void QuantizedActions::LoadSequence(const std::wstring& name) {
    Hold(Kind::Cue, [name](PerformanceActions& a) { a.LoadSequence(name); });
}

void QuantizedActions::LoadSequenceNumber(int number) {
    Hold(Kind::Cue, [number](PerformanceActions& a) { a.LoadSequenceNumber(number); });
}

void QuantizedActions::JumpToKeyframe(const std::wstring& name) {
    Hold(Kind::Keyframe, [name](PerformanceActions& a) { a.JumpToKeyframe(name); });
}

void QuantizedActions::JumpToKeyframeNumber(int number) {
    Hold(Kind::Keyframe, [number](PerformanceActions& a) { a.JumpToKeyframeNumber(number); });
}
