#include "curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sequence.h"

namespace kestrine {

namespace {

bool isActive(const tbSequence& seq, int k) noexcept { return seq.steps[k].active != 0; }

// The active step at or before k, or -1.
int activeAtOrBefore(const tbSequence& seq, int k) noexcept {
    while (k >= 0 && !isActive(seq, k)) --k;
    return k;
}

// The next active step after k, or kStepCount.
int activeAfter(const tbSequence& seq, int k) noexcept {
    ++k;
    while (k < kStepCount && !isActive(seq, k)) ++k;
    return k;
}

// Neighbouring segments are taken cyclically; a lone segment is its own.
int previousSegment(const tbSequence& seq, int a) noexcept {
    const int p = activeAtOrBefore(seq, a - 1);
    return p >= 0 ? p : activeAtOrBefore(seq, kStepCount - 1);
}

int nextSegment(const tbSequence& seq, int a) noexcept {
    const int n = activeAfter(seq, a);
    return n < kStepCount ? n : activeAfter(seq, -1);
}

struct Points {
    double yp, y0, y1, yn;  // before, start, end, after
};

double modeCurve(int32_t mode, const Points& q, double t) noexcept {
    switch (mode) {
    case TB_INTERP_COSINE:
        return std::lerp(q.y0, q.y1, (1.0 - std::cos(std::numbers::pi * t)) / 2.0);
    case TB_INTERP_CUBIC: {
        const double c3 = q.yn - q.y1 - q.yp + q.y0;
        const double c2 = q.yp - q.y0 - c3;
        const double c1 = q.y1 - q.yp;
        return ((c3 * t + c2) * t + c1) * t + q.y0;
    }
    case TB_INTERP_HERMITE: {
        const double m0 = (q.y1 - q.yp) / 2.0;
        const double m1 = (q.yn - q.y0) / 2.0;
        const double t2 = t * t;
        const double t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * q.y0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * q.y1 +
               (t3 - t2) * m1;
    }
    default:  // Linear; lerp is exact at both ends
        return std::lerp(q.y0, q.y1, t);
    }
}

// v(t) of the segment begun at active step a, unclamped.
double segmentValue(const tbSequence& seq, int a, double t) noexcept {
    const SequenceStep& s = seq.steps[a];
    const int32_t in = clampMode(s.interpIn);
    const int32_t out = clampMode(s.interpOut);
    const double y0 = clampPosition(s.startPos);
    if (in == TB_INTERP_NONE || out == TB_INTERP_NONE) return y0;

    const Points q{clampPosition(seq.steps[previousSegment(seq, a)].startPos), y0,
                   clampPosition(s.endPos), clampPosition(seq.steps[nextSegment(seq, a)].endPos)};
    const double cin = modeCurve(in, q, t);
    if (in == out) return cin;
    const double w = t * t * (3.0 - 2.0 * t);
    return (1.0 - w) * cin + w * modeCurve(out, q, t);
}

}  // namespace

double evaluateCurve(const tbSequence& seq, double phase) noexcept {
    double p = 0.0;
    if (phase >= 0.0 && phase <= 1.0) {
        p = phase;
    } else if (std::isfinite(phase)) {
        p = phase - std::floor(phase);  // may round up to 1: the end, as it should
    }
    // Scaling by a power of two is exact, so step k really begins at or
    // before p; p = 1 is the end of the segment that covers step 31.
    const int k = std::min(static_cast<int>(p * kStepCount), kStepCount - 1);

    const int a = activeAtOrBefore(seq, k);
    if (a < 0) {
        const int last = activeAtOrBefore(seq, kStepCount - 1);
        if (last < 0) return p;
        return clampPosition(segmentValue(seq, last, 1.0));
    }
    const double x0 = a / double(kStepCount);
    const double x1 = activeAfter(seq, a) / double(kStepCount);
    return clampPosition(segmentValue(seq, a, (p - x0) / (x1 - x0)));
}

}  // namespace kestrine
