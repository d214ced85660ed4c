#pragma once
// The one conversion between a frame and the clip position a keyframe
// stores for it. Adding a keyframe stores frame / n; jumping to it must give
// that frame back, which r x n truncated does not always do: 29 / 100 is
// stored as 0.28999999999999998, and times 100 that is just below 29.

#include <cstdint>

// The position stored for frame of a clip of n frames: frame / n (0 for
// n = 0).
double KeyframePosition(uint32_t frame, uint32_t n);

// The frame a keyframe at position stands for in a clip of n frames: the
// last frame whose KeyframePosition is not above position, so every stored
// position gives back its own frame, and a position between two frames (a
// store written elsewhere) gives the earlier one, as playback truncates.
// Clamped to 0 .. n - 1 (1.0 is the last frame, not the first); NaN gives
// 0; 0 for n = 0.
uint32_t KeyframeFrame(double position, uint32_t n);
