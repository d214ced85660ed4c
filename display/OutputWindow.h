#pragma once
// The clean output: a second top-level window that shows the image the
// canvas shows, without the overlay, whole at its display aspect (its
// shape widened by its pixel aspect) with black bars
// (above and below or left and right). It goes full screen (F11 or a double
// click, Esc leaves), hides the pointer while it is, and remembers the
// display it was full screen on.
//
// It receives the very bytes the canvas was given (Canvas's image listener),
// so the frame clock decodes nothing twice. It has its own GL context and
// texture; the canvas's process-wide GL objects stay the canvas's.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <GL/glew.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include "PixelAspect.h"
#include "display/CompactTexture.h"

class OutputView;
class wxConfigBase;
class wxDisplayChangedEvent;

class OutputWindow : public wxFrame {
public:
    // Keys the window does not use itself go to keys (the main window's
    // performance keys); parent is the main window, which takes this window
    // down with it; settings (may be null) keeps the remembered display.
    using KeyHandler = std::function<bool(const wxKeyEvent&)>;
    OutputWindow(wxWindow* parent, KeyHandler keys, wxConfigBase* settings);

    // The displays as rectangles of the virtual screen, index 0 first.
    using DisplaySource = std::function<std::vector<wxRect>()>;
    // Replaces where the displays come from (tests unplug monitors this
    // way); empty gives the toolkit's wxDisplay list back.
    static void SetDisplaySource(DisplaySource source);
    static std::vector<wxRect> Displays();

    // Which display to open full screen on: the remembered one while it
    // exists, else the second; -1 (open as a plain window) with one display.
    static int ChooseDisplay(int remembered, int displayCount);

    // Shows an image in the canvas's layout (B, G, R; bottom row first; rows
    // padded to 4 bytes) at the given pixel aspect, drawn from the texture
    // of compact instead (a Movira compact frame of the same picture, HAP's,
    // compactBytes bytes; may be null) where GL takes it. The bytes are only
    // read during the call.
    void ShowImage(int width, int height, const unsigned char* pixels, std::size_t byteCount,
                   PixelAspect aspect = {}, const unsigned char* compact = nullptr,
                   std::size_t compactBytes = 0);

    // Full screen on the display chosen by ChooseDisplay / the display the
    // window is on, or back to a plain window.
    void OpenOnBestDisplay();
    void SetFullScreen(bool on);
    bool IsOutputFullScreen() const { return m_fullScreen; }
    // The display the window went full screen on (-1 when it is not).
    int FullScreenDisplay() const { return m_fullScreen ? m_display : -1; }

    // The monitors changed: a full-screen window whose display is gone
    // comes back to the first display as a plain window.
    void DisplaysChanged();

    OutputView* View() const { return m_view; }

    // Settings key of the remembered display.
    static constexpr const char* kDisplayKey = "OutputDisplay";

private:
    // The display whose rectangle holds most of this window, or 0.
    int DisplayOfWindow() const;

    void OnCharHook(wxKeyEvent& event);
    void OnDisplayChanged(wxDisplayChangedEvent& event);

    OutputView* m_view = nullptr;
    KeyHandler m_keys;
    wxConfigBase* m_settings;
    bool m_fullScreen = false;
    int m_display = -1;
};

// The GL view filling the output window.
class OutputView : public wxGLCanvas {
public:
    explicit OutputView(OutputWindow* parent);

    void ShowImage(int width, int height, const unsigned char* pixels, std::size_t byteCount,
                   PixelAspect aspect = {}, const unsigned char* compact = nullptr,
                   std::size_t compactBytes = 0);
    // Draws the last image now; false when the view is not on screen.
    bool Redraw();

    // Where an image goes in a client area (x, y from the bottom left, in
    // pixels): at its display aspect (imageWidth widened by aspect), as
    // large as fits whole, centred.
    static void Fit(int imageWidth, int imageHeight, int clientWidth, int clientHeight, double& x,
                    double& y, double& w, double& h, PixelAspect aspect = {});

private:
    bool MakeCurrent();
    void Upload(int width, int height, const unsigned char* pixels);

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnDoubleClick(wxMouseEvent& event);

    std::unique_ptr<wxGLContext> m_context;
    GLuint m_texture = 0;
    // A HAP frame's texture, and whether it is the image shown (in place of
    // m_texture).
    CompactTexture m_compactTexture;
    bool m_showsTexture = false;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    PixelAspect m_aspect;
    // An image that came while the view was not yet on screen.
    std::vector<unsigned char> m_pending;
    // The image widened to four bytes a pixel for the upload.
    std::vector<unsigned char> m_wide;
    int m_pendingWidth = 0;
    int m_pendingHeight = 0;
    PixelAspect m_pendingAspect;
};
