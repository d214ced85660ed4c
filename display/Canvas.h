#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// GLEW must come before any other GL header, and the toolkit's GL canvas
// header pulls in GL/gl.h.
#include <GL/glew.h>

#include <wx/glcanvas.h>

#include "PixelAspect.h"
#include "display/CompactTexture.h"

class Performance;

// The OpenGL view of the centre pane. It shows one image at a time (24-bit
// blue-green-red pixels, bottom row first, rows padded to 4 bytes), placed by
// the picture's display aspect (the image's shape widened by its pixel
// aspect), with the sequence diagram drawn over it.
//
// The diagram and the drag editing read and edit the performance it is given
// (its global store's current sequence, the play position, the options).
//
// There is one canvas in the program: the GL objects and the size of the last
// image are process-wide. They live in this canvas's GL context, so they are
// forgotten when the canvas (and with it the context) goes.
class Canvas : public wxGLCanvas {
public:
    Canvas(wxWindow* parent, const wxSize& size, Performance& performance);
    ~Canvas() override;

    // Draws now; with pixels not null first replaces the image by width x
    // height pixels, of which byteCount bytes are read. pixels null redraws
    // the last image. Does nothing while the canvas is not on screen.
    void ShowFrame(int width, int height, const unsigned char* pixels, std::size_t byteCount);
    // ShowFrame with the current frame of a Movira video, shown at the
    // video's pixel aspect (which then holds for the images after it).
    void ShowVideoFrame(void* video);
    // Frame `frame` of a Movira video, at the video's pixel aspect: drawn
    // from its texture where the video's compact frames hold one (HAP) and
    // GL takes it, else from bitmap, the same frame in the bitmap layout
    // (null: the video's own frame buffer, which then holds that frame).
    // The image listener gets bitmap either way.
    void ShowVideoFrameAt(void* video, unsigned frame, const unsigned char* bitmap);
    // A HAP frame that the caller holds in the compact form (bytes bytes,
    // shared with the canvas while it shows it): drawn from its texture, with
    // nothing read from the file, so bitmap may be null (the image listener
    // then gets null pixels beside ShownCompact). Where GL takes no texture
    // (DrawsTextures false) the canvas draws bitmap, which is then needed.
    void ShowCompactFrame(void* video, std::shared_ptr<const unsigned char[]> compact,
                          std::size_t bytes, const unsigned char* bitmap);
    // True once GL has been found to take HAP textures.
    static bool DrawsTextures();
    // The compact frame whose texture the canvas shows now, while the image
    // listener is called for it and after; null (bytes 0) when the canvas
    // shows a bitmap.
    const unsigned char* ShownCompact(std::size_t& bytes) const {
        bytes = s_showsTexture ? m_compactBytes : 0;
        return s_showsTexture ? m_compactData : nullptr;
    }
    // Forgets the image: the canvas shows its background and the overlay
    // until the next image arrives.
    void ClearImage();

    // ShowFrame with marked on the canvas, while the image listener gets
    // clean: the same frame without what is drawn for the editor alone (the
    // analysis's vectors). Both byteCount bytes; clean is kept (see
    // CleanPicture) until the next image.
    void ShowMarkedFrame(int width, int height, const unsigned char* clean,
                         const unsigned char* marked, std::size_t byteCount);
    // The clean picture of the marked frame the canvas shows now, at the
    // size that frame was given (FrameBytes of it); null when the canvas
    // shows an unmarked image (its bytes were the caller's) or none.
    const unsigned char* CleanPicture() const { return m_clean.empty() ? nullptr : m_clean.data(); }

    // Called by ShowFrame with every new image, before the canvas draws it,
    // so a second view shows the same picture (the bytes are only borrowed
    // for the call; a marked frame's clean ones); they are shown at
    // s_pixelAspect. Empty: nobody listens.
    using ImageListener =
        std::function<void(int width, int height, const unsigned char* pixels, std::size_t bytes)>;
    void SetImageListener(ImageListener listener) { m_imageListener = std::move(listener); }

    // Where an image of imageWidth x imageHeight goes in a client area of
    // clientWidth x clientHeight, in units of the client area: the quad runs
    // from (offX, offY) to (1 - offX, 1 - offY). The image is shown whole at
    // its display aspect (imageWidth widened by aspect) and centred, so both
    // offsets are 0 or more (bars).
    static void ImagePlacement(int imageWidth, int imageHeight, int clientWidth, int clientHeight,
                               double& offX, double& offY, PixelAspect aspect = {});

    // Bytes an image of this width and height takes in the bitmap layout.
    static std::size_t FrameBytes(int width, int height);

    // Process-wide GL state (see above).
    static bool s_glewReady;
    static int s_imageWidth;
    static int s_imageHeight;
    // The pixel aspect images are shown at: the last video's (square until
    // one says otherwise, and again after ClearImage).
    static PixelAspect s_pixelAspect;
    static GLuint s_texture;
    static GLuint s_pixelBuffer;
    static std::size_t s_pixelBufferSize;
    static const char* s_shaderSource;
    static GLuint s_shader;
    static GLint s_compiled;
    static GLuint s_program;
    static GLint s_linked;
    // The texture of a HAP frame, and whether it is the image shown (in
    // place of s_texture).
    static CompactTexture s_compactTexture;
    static bool s_showsTexture;

private:
    bool MakeCurrent();
    void StartGlew();
    void Upload(int width, int height, const unsigned char* pixels, std::size_t byteCount);
    void SetUpShader();
    void DrawImage(int clientWidth, int clientHeight);
    // ShowFrame's drawing; listened is what the listener gets.
    void Present(int width, int height, const unsigned char* pixels, const unsigned char* listened,
                 std::size_t byteCount, bool hasCompact = false);
    // The sequence diagram over the picture; with the context current.
    void DrawOverlay();

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnMouseSkip(wxMouseEvent& event);
    // Drag editing of the global store's current sequence (CanvasEditing.cpp).
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    // Rewrites the steps whose lines the pointer crossed since the last
    // position seen, with the performance's editing options.
    void EditFromDrag(wxMouseEvent& event);

    Performance& m_performance;
    std::unique_ptr<wxGLContext> m_context;
    double m_lastMouseX = 0.0;
    double m_lastMouseY = 0.0;
    ImageListener m_imageListener;
    std::vector<unsigned char> m_clean;  // see CleanPicture
    // The compact frame shown (see ShownCompact): read into m_compact, or
    // the caller's, held in m_heldCompact.
    std::vector<unsigned char> m_compact;
    std::shared_ptr<const unsigned char[]> m_heldCompact;
    const unsigned char* m_compactData = nullptr;
    std::size_t m_compactBytes = 0;

    wxDECLARE_EVENT_TABLE();
};
