#pragma once
// The shape of one stored pixel, width over height, as the clip states it
// (Movira's qlGetPixelAspect). Anamorphic and DV clips store their picture
// squeezed: 720 x 540 at 4:3 shows 960 x 540, PAL DV 720 x 576 at 16:15
// shows 768 x 576. Whatever shows or sends a frame widens it by this.

#include <cmath>

#include "movira.h"

struct PixelAspect {
    unsigned num = 1;
    unsigned den = 1;

    bool IsSquare() const { return num == den; }
    // Display width over stored width.
    double Ratio() const { return den == 0 ? 1.0 : static_cast<double>(num) / den; }
};

// The width a picture storedWidth pixels wide shows at, at its stored
// height: rounded to the nearest pixel, at least 1 (0 stays 0). Square
// pixels give storedWidth itself.
inline unsigned DisplayWidth(unsigned storedWidth, PixelAspect aspect) {
    if (aspect.IsSquare() || aspect.den == 0 || aspect.num == 0 || storedWidth == 0)
        return storedWidth;
    const double wide = std::floor(storedWidth * aspect.Ratio() + 0.5);
    return wide < 1 ? 1u : static_cast<unsigned>(wide);
}

// The pixel aspect of a Movira video's frames; square for none.
inline PixelAspect PixelAspectOf(void* video) {
    PixelAspect aspect;
    if (!video || !qlGetPixelAspect(video, &aspect.num, &aspect.den) || aspect.num == 0 ||
        aspect.den == 0)
        return PixelAspect{};
    return aspect;
}
