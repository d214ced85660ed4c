#pragma once
// The phase-to-position curve of a sequence (the rule is written out at
// tbGetCurrentPos in kestrine.h). Called a few hundred times per drawn
// frame on a buffer the caller may be editing: no allocation, no state.

#include "kestrine.h"

namespace kestrine {

// Clip position 0..1 at phase (wrapped into 0..1); never NaN, whatever the
// buffer holds.
double evaluateCurve(const tbSequence& seq, double phase) noexcept;

}  // namespace kestrine
