#pragma once
// A window's client area as the X server shows it now, read with XGetImage
// from the root window: what is on screen, never a redraw by the test (a
// redraw would hide a canvas left stale). Needs a private X server so that
// no other window covers it.

#include <functional>
#include <vector>

#include "PixelAspect.h"

class wxWindow;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

class ScreenShot {
public:
    explicit ScreenShot(wxWindow* window);

    // Pixels of the row at diagonal height v (0 bottom, 1 top), with the
    // rows next to it (a line may land one row off).
    int CountNear(double v, const std::function<bool(const Rgb&)>& pred) const;
    // Whether the pixel column at phase u holds pred near height v.
    bool AnyAt(double u, double v, const std::function<bool(const Rgb&)>& pred) const;
    // The share of the column at phase u (0 left, 1 right) that holds pred.
    double ColumnShare(double u, const std::function<bool(const Rgb&)>& pred) const;
    // The frame number a test clip's picture of imageWidth x imageHeight
    // carries, read where the canvas places that picture (whole, centred, at
    // its display aspect), through the sequence overlay; -1 when it cannot
    // be read.
    int FrameNumber(int imageWidth, int imageHeight, PixelAspect aspect = {}) const;

    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

// The same size and every pixel the same.
inline bool SamePixels(const ScreenShot& a, const ScreenShot& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}
