#include "KeyframePosition.h"

#include <cmath>

double KeyframePosition(uint32_t frame, uint32_t n) {
    return n == 0 ? 0.0 : static_cast<double>(frame) / static_cast<double>(n);
}

uint32_t KeyframeFrame(double position, uint32_t n) {
    if (n == 0 || !(position > 0.0)) return 0;
    if (position >= 1.0) return n - 1;
    // position x n is within a rounding step of the frame; the stored
    // positions of its neighbours decide which side it falls on.
    const double scaled = std::floor(position * static_cast<double>(n));
    uint32_t frame = scaled >= static_cast<double>(n) ? n - 1 : static_cast<uint32_t>(scaled);
    if (frame + 1 < n && KeyframePosition(frame + 1, n) <= position) ++frame;
    if (frame > 0 && KeyframePosition(frame, n) > position) --frame;
    return frame;
}
