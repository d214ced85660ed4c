/*
 * Builds the sequences the store works with: the default one a fresh store starts from, and the
 * tidied copy used when sequences are saved, read or written. Both builders start from a zeroed
 * struct and place step k on the same grid, and the compile-time checks pin the layout they fill.
 */
#include "sequence.h"

#include <cstddef>

namespace kestrine {

// The record layout is shared with programs built by other compilers and
// copied as raw blocks between stores: it must not move.
static_assert(sizeof(SequenceStep) == 136);
// 32 steps of 136 bytes and nothing else.
static_assert(sizeof(tbSequence) == 4352);
static_assert(offsetof(SequenceStep, start) == 0);
static_assert(offsetof(SequenceStep, startPos) == 8);
static_assert(offsetof(SequenceStep, end) == 16);
static_assert(offsetof(SequenceStep, endPos) == 24);
static_assert(offsetof(SequenceStep, active) == 32);
static_assert(offsetof(SequenceStep, unused1) == 36);
static_assert(offsetof(SequenceStep, random) == 44);
static_assert(offsetof(SequenceStep, interpIn) == 48);
static_assert(offsetof(SequenceStep, interpOut) == 52);
static_assert(offsetof(SequenceStep, unused2) == 56);

tbSequence defaultSequence() noexcept {
    tbSequence seq{};
    for (int k = 0; k < kStepCount; ++k) {
        SequenceStep& s = seq.steps[k];
        // Step 8, for example, runs from 0.25 to 0.28125.
        s.start = k / double(kStepCount);
        s.end = (k + 1) / double(kStepCount);
        s.startPos = s.start;
        s.endPos = s.end;
        s.interpIn = TB_INTERP_LINEAR;
        s.interpOut = TB_INTERP_LINEAR;
    }
    seq.steps[0].active = 1;
    // Step 0 is the only active step, so its end position is raised from 1/32 to the end of the
    // clip.
    seq.steps[0].endPos = 1.0;
    return seq;
}

tbSequence tidySequence(const tbSequence& seq) noexcept {
    tbSequence out{};
    for (int k = 0; k < kStepCount; ++k) {
        const SequenceStep& s = seq.steps[k];
        SequenceStep& t = out.steps[k];
        // The incoming start and end are ignored; the index alone decides them.
        t.start = k / double(kStepCount);
        t.end = (k + 1) / double(kStepCount);
        t.startPos = clampPosition(s.startPos);
        t.endPos = clampPosition(s.endPos);
        t.active = clampFlag(s.active);
        t.random = clampFlag(s.random);
        t.interpIn = clampMode(s.interpIn);
        t.interpOut = clampMode(s.interpOut);
    }
    return out;
}

}  // namespace kestrine
