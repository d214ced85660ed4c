#pragma once
// The rules a sequence's values follow, shared by the curve, the store and
// the file: what an out-of-range value counts as.

#include <cstdint>

#include "kestrine.h"

namespace kestrine {

inline constexpr int kStepCount = 32;

// A position below 0 or NaN counts as 0, one above 1 as 1.
inline double clampPosition(double v) noexcept {
    if (!(v > 0.0)) return 0.0;
    return v < 1.0 ? v : 1.0;
}

// Modes below None count as None, above Hermite as Hermite.
inline int32_t clampMode(int64_t m) noexcept {
    if (m < TB_INTERP_NONE) return TB_INTERP_NONE;
    return m > TB_INTERP_HERMITE ? TB_INTERP_HERMITE : static_cast<int32_t>(m);
}

// Flags: anything but 0 is set.
inline int32_t clampFlag(int64_t f) noexcept { return f != 0 ? 1 : 0; }

// Step 0 active from position 0 to 1, linear: phase maps straight to position.
tbSequence defaultSequence() noexcept;

// The form a sequence is kept and written in: start and end on the k/32
// grid, every value clamped as above, unused bytes zero. Its curve equals
// the original's.
tbSequence tidySequence(const tbSequence& seq) noexcept;

}  // namespace kestrine
