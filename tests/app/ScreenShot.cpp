#include "ScreenShot.h"

#include <algorithm>
#include <cstdint>

#include <wx/window.h>

#include "clips.h"
#include "display/Canvas.h"

// Xlib last: its macros (None, Status, ...) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

ScreenShot::ScreenShot(wxWindow* window) {
    const wxPoint at = window->GetScreenPosition();
    window->GetClientSize(&width, &height);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XImage* image = XGetImage(d, DefaultRootWindow(d), at.x, at.y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels[static_cast<size_t>(y) * width + x] = {
                    static_cast<int>((p & image->red_mask) >> 16),
                    static_cast<int>((p & image->green_mask) >> 8),
                    static_cast<int>(p & image->blue_mask)};
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
}

int ScreenShot::CountNear(double v, const std::function<bool(const Rgb&)>& pred) const {
    if (pixels.empty()) return 0;
    const int row = static_cast<int>((1.0 - v) * height);
    int best = 0;
    for (int y = std::max(0, row - 2); y <= std::min(height - 1, row + 2); ++y) {
        int n = 0;
        for (int x = 0; x < width; ++x) n += pred(pixels[static_cast<size_t>(y) * width + x]);
        best = std::max(best, n);
    }
    return best;
}

bool ScreenShot::AnyAt(double u, double v, const std::function<bool(const Rgb&)>& pred) const {
    if (pixels.empty()) return false;
    const int x = static_cast<int>(u * (width - 1));
    const int row = static_cast<int>((1.0 - v) * height);
    for (int y = std::max(0, row - 3); y <= std::min(height - 1, row + 3); ++y)
        if (pred(pixels[static_cast<size_t>(y) * width + x])) return true;
    return false;
}

double ScreenShot::ColumnShare(double u, const std::function<bool(const Rgb&)>& pred) const {
    if (pixels.empty()) return 0.0;
    const int x = std::clamp(static_cast<int>(u * width), 0, width - 1);
    int n = 0;
    for (int y = 0; y < height; ++y) n += pred(pixels[static_cast<size_t>(y) * width + x]);
    return static_cast<double>(n) / height;
}

int ScreenShot::FrameNumber(int imageWidth, int imageHeight, PixelAspect aspect) const {
    if (pixels.empty()) return -1;
    double offX = 0;
    double offY = 0;
    Canvas::ImagePlacement(imageWidth, imageHeight, width, height, offX, offY, aspect);
    // The placed picture, one pixel in from its edges (filtering blurs them).
    const int x0 = static_cast<int>(offX * width) + 1;
    const int y0 = static_cast<int>(offY * height) + 1;
    const int w = static_cast<int>((1 - 2 * offX) * width) - 2;
    const int h = static_cast<int>((1 - 2 * offY) * height) - 2;
    if (w <= 0 || h <= 0) return -1;
    // Read as white and black: the overlay tints the picture below the
    // curve and crosses it with lines, which would move a cell's mean into
    // doubt. A white cell stays white under the quarter-strength cyan tint
    // (red 191), and the clip's colour ramp never reaches a red of 170; the
    // lines and the play cursor cover a small part of a cell only.
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& p = pixels[static_cast<size_t>(y0 + y) * width + x0 + x];
            grey[static_cast<size_t>(y) * w + x] = p.r > 170 && p.g > 200 && p.b > 200 ? 255 : 0;
        }
    return testsupport::readFrameNumberPacked(grey.data(), w, h, 1, 0);
}
