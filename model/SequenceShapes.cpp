/*
 * Rewrites a sequence's 32 fixed steps in place, either as a whole shape or one segment value at a
 * time. The shape builders clear all the steps and then activate those where a segment begins, so
 * nothing of the old curve survives; resetting to linear touches only the modes. Segments are not
 * stored: they are derived from the active flags on every call. An edit takes such a list, checks
 * the value against it and only then writes to the steps, so a list obtained earlier is stale
 * after a start has moved.
 */
#include "SequenceShapes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace SequenceShapes {

namespace {

// Every step inactive and linear, its start and end on its own lines.
void Clear(tbSequence& seq) {
    for (int k = 0; k < kSteps; ++k) {
        SequenceStep& step = seq.steps[k];
        step.start = k / 32.0;
        step.end = (k + 1) / 32.0;
        step.startPos = 0.0;
        step.endPos = 0.0;
        step.active = 0;
        step.random = 0;
        step.interpIn = TB_INTERP_LINEAR;
        step.interpOut = TB_INTERP_LINEAR;
    }
}

// Leaves start, end and random as they are, so it relies on Clear having run first.
void Begin(tbSequence& seq, int k, double from, double to, int mode = TB_INTERP_LINEAR) {
    SequenceStep& step = seq.steps[k];
    step.active = 1;
    step.startPos = from;
    step.endPos = to;
    step.interpIn = mode;
    step.interpOut = mode;
}

// Rounds to the nearest step line: 0.49 gives 15.68 and so step 16. Phases from about 0.985 up
// give 32, one past the last step, so callers check the result before indexing.
int StepOfPhase(double phase) { return static_cast<int>(std::lround(phase * kSteps)); }

// Moves the segment beginning at step from to step to (inactive).
void MoveStart(tbSequence& seq, int from, int to) {
    SequenceStep& a = seq.steps[from];
    SequenceStep& b = seq.steps[to];
    b.startPos = a.startPos;
    b.endPos = a.endPos;
    b.random = a.random;
    b.interpIn = a.interpIn;
    b.interpOut = a.interpOut;
    b.active = 1;
    a.active = 0;
}

std::optional<std::string> SetStart(tbSequence& seq, const std::vector<Segment>& segments,
                                    std::size_t i, double phase) {
    const int to = StepOfPhase(phase);
    // With segments beginning at steps 0, 8 and 16, the middle one may start at 1 to 15. The first
    // may leave step 0.
    const int low = i == 0 ? 0 : segments[i - 1].firstStep + 1;
    const int high = segments[i].nextStep - 1;  // at most 31
    if (to < low || to > high)
        return "a segment starts after the one before it and before the next one";
    // MoveStart clears the source's active flag last, so moving a step onto itself would delete
    // the segment.
    if (to != segments[i].firstStep) MoveStart(seq, segments[i].firstStep, to);
    return std::nullopt;
}

}  // namespace

void RampUp(tbSequence& seq) {
    Clear(seq);
    Begin(seq, 0, 0.0, 1.0);
}

void RampDown(tbSequence& seq) {
    Clear(seq);
    Begin(seq, 0, 1.0, 0.0);
}

void PingPong(tbSequence& seq) {
    Clear(seq);
    Begin(seq, 0, 0.0, 1.0);
    Begin(seq, kSteps / 2, 1.0, 0.0);
}

void Hold(tbSequence& seq, double position) {
    // clamp would let a NaN through, so anything not finite becomes 0, infinities included.
    const double y = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    Clear(seq);
    Begin(seq, 0, y, y);
}

void Steps(tbSequence& seq, int n) {
    // More than 32 segments would have to share steps.
    n = std::clamp(n, 1, kSteps);
    Clear(seq);
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the last stair reach 1: n = 5 gives 0, 0.25, 0.5, 0.75, 1,
        // beginning at steps 0, 6, 12, 19, 25. A single stair stays at 0, which avoids 0 / 0.
        const double level = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        // "None" holds the start: a flat stair.
        Begin(seq, i * kSteps / n, level, level, TB_INTERP_NONE);
    }
}

void Random(tbSequence& seq, std::uint32_t seed) {
    constexpr int kSegments = 8;
    // mt19937's output is the same everywhere; the mapping to 0..1 is ours.
    std::mt19937 engine(seed);
    double levels[kSegments];
    // The upper 24 of the 32 bits over 2^24 give a level from 0 to just below 1, exact in a
    // double.
    for (double& level : levels) level = static_cast<double>(engine() >> 8) / double(1 << 24);
    Clear(seq);
    for (int i = 0; i < kSegments; ++i)
        Begin(seq, i * kSteps / kSegments, levels[i], levels[(i + 1) % kSegments]);
}

void ResetToLinear(tbSequence& seq) {
    for (SequenceStep& step : seq.steps) {
        step.interpIn = TB_INTERP_LINEAR;
        step.interpOut = TB_INTERP_LINEAR;
    }
}

std::vector<Segment> Segments(const tbSequence& seq) {
    std::vector<Segment> segments;
    for (int k = 0; k < kSteps; ++k) {
        const SequenceStep& step = seq.steps[k];
        if (!step.active) continue;
        // A segment's end is known only when the next active step turns up. For ping-pong, step 16
        // closes the first at phase 0.5, and the last keeps the defaults 32 and 1.
        if (!segments.empty()) {
            segments.back().nextStep = k;
            segments.back().endPhase = k / 32.0;
        }
        Segment s;
        s.firstStep = k;
        s.startPhase = k / 32.0;
        s.startPos = step.startPos;
        s.endPos = step.endPos;
        s.interpIn = step.interpIn;
        s.interpOut = step.interpOut;
        segments.push_back(s);
    }
    return segments;
}

std::optional<std::string> SetSegmentValue(tbSequence& seq, int segment, SegmentField field,
                                           double value) {
    const std::vector<Segment> segments = Segments(seq);
    if (segment < 0 || static_cast<std::size_t>(segment) >= segments.size())
        return "there is no segment " + std::to_string(segment + 1);
    const auto i = static_cast<std::size_t>(segment);
    SequenceStep& step = seq.steps[segments[i].firstStep];
    if (field == SegmentField::Interpolation) {
        // The negated range test also refuses NaN, which fails every comparison.
        if (!(value >= 0.0 && value <= 4.0) || value != std::floor(value))
            return "a mode is one of None, Linear, Cosine, Cubic, Hermite";
    } else if (!(value >= 0.0 && value <= 1.0)) {
        return "a value from 0 to 1 is needed";
    }
    switch (field) {
    case SegmentField::StartPos: step.startPos = value; break;
    case SegmentField::EndPos: step.endPos = value; break;
    case SegmentField::Interpolation:
        step.interpIn = static_cast<int>(value);
        step.interpOut = static_cast<int>(value);
        break;
    case SegmentField::Start: return SetStart(seq, segments, i, value);
    case SegmentField::End:
        if (i + 1 == segments.size()) {
            // The end is compared after rounding, so 0.99 is accepted and changes nothing, while
            // 0.98 rounds to step 31 and is refused.
            if (StepOfPhase(value) == kSteps) return std::nullopt;
            return "the last segment ends at 1";
        }
        return SetStart(seq, segments, i + 1, value);
    }
    return std::nullopt;
}

const char* ModeName(int mode) {
    static const char* const kNames[] = {"None", "Linear", "Cosine", "Cubic", "Hermite"};
    return mode >= 0 && mode <= 4 ? kNames[mode] : "?";
}

}  // namespace SequenceShapes
