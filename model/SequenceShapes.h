#pragma once
// Whole-sequence shapes and typed segment values, on a sequence's 32 steps
// and free of any toolkit: the commands of the Edit > Shape menu and of the
// property panel. A segment begins at each active step and runs to the next
// one (the last to phase 1), as the store's curve reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PerformanceActions.h"
#include "kestrine.h"

namespace SequenceShapes {

constexpr int kSteps = 32;

// ramp up: one straight segment 0 -> 1 (the store's sequence of a new file).
void RampUp(tbSequence& seq);
// ramp down: 1 -> 0.
void RampDown(tbSequence& seq);
// ping-pong: 0 -> 1 over the first half, back to 0 over the second.
void PingPong(tbSequence& seq);
// hold: the clip stands at position (clamped to 0..1) all along.
void Hold(tbSequence& seq, double position);
// n steps (1..32): n flat segments of equal length rising from 0 to 1.
void Steps(tbSequence& seq, int n);
// random: eight linear segments between positions drawn from seed, the last
// one ending where the first begins (the same seed gives the same shape).
void Random(tbSequence& seq, std::uint32_t seed);
// reset to linear: every step's modes Linear; segments and positions stay.
void ResetToLinear(tbSequence& seq);

// One segment as the property panel lists it.
struct Segment {
    int firstStep = 0;  // the active step it begins at
    int nextStep = 32;  // where the next one begins (32: it runs to phase 1)
    double startPhase = 0.0;
    double endPhase = 1.0;
    double startPos = 0.0;
    double endPos = 0.0;
    int interpIn = TB_INTERP_LINEAR;
    int interpOut = TB_INTERP_LINEAR;
};

// The segments in phase order; none when no step is active (the curve is
// then straight through).
std::vector<Segment> Segments(const tbSequence& seq);

// Sets one value of segment `segment` (positions and phases 0..1, modes
// 0..4, as the command table checks them). Phases go to the nearest step
// line, and a segment's start stays after the previous one's and before the
// next one's; the end of a segment is the start of the next one, and the
// last one ends at 1. Nothing changes and the reason comes back, in words,
// when the value cannot be taken.
std::optional<std::string> SetSegmentValue(tbSequence& seq, int segment, SegmentField field,
                                           double value);

// The name of an interpolation mode ("None" .. "Hermite"); "?" out of range.
const char* ModeName(int mode);

}  // namespace SequenceShapes
