#include "Canvas.h"

#include <vector>

#include <wx/dcclient.h>
#include <wx/log.h>

#include "BitmapRows.h"
#include "app/WindowIds.h"
#include "movira.h"

bool Canvas::s_glewReady = false;
int Canvas::s_imageWidth = 0;
int Canvas::s_imageHeight = 0;
PixelAspect Canvas::s_pixelAspect;
GLuint Canvas::s_texture = 0;
GLuint Canvas::s_pixelBuffer = 0;
std::size_t Canvas::s_pixelBufferSize = 0;
const char* Canvas::s_shaderSource =
    "#version 120\n"
    "uniform sampler2D TexBGR;\n"
    "void main( void )\n"
    "{\n"
    "\tgl_FragColor = texture2D( TexBGR, gl_TexCoord[ 0 ].st ).bgra;\n"
    "}\n";
GLuint Canvas::s_shader = 0;
GLint Canvas::s_compiled = 0;
GLuint Canvas::s_program = 0;
GLint Canvas::s_linked = 0;
CompactTexture Canvas::s_compactTexture;
bool Canvas::s_showsTexture = false;

Canvas::Canvas(wxWindow* parent, const wxSize& size, Performance& performance)
    : wxGLCanvas(parent, window_ids::ID_CANVAS, nullptr, wxDefaultPosition, size, wxBORDER_NONE,
                 "GLCanvas", wxNullPalette),
      m_performance(performance) {}

Canvas::~Canvas() {
    // The GL objects die with this canvas's context; a later canvas must
    // create its own instead of using stale names.
    if (m_context) {
        s_imageWidth = s_imageHeight = 0;
        s_pixelAspect = PixelAspect{};
        s_texture = s_pixelBuffer = 0;
        s_pixelBufferSize = 0;
        s_shader = s_program = 0;
        s_compiled = s_linked = 0;
        s_compactTexture.Forget();
        s_showsTexture = false;
    }
}

std::size_t Canvas::FrameBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return BitmapRowBytes(static_cast<std::size_t>(width)) * static_cast<std::size_t>(height);
}

void Canvas::ShowVideoFrame(void* video) {
    if (!video) return;
    s_pixelAspect = PixelAspectOf(video);
    ShowFrame(static_cast<int>(qlGetWidth(video)), static_cast<int>(qlGetHeight(video)),
              qlGetFrame(video), qlGetFrameByteSize(video));
}

void Canvas::ShowVideoFrameAt(void* video, unsigned frame, const unsigned char* bitmap) {
    if (!video) return;
    s_pixelAspect = PixelAspectOf(video);
    const int width = static_cast<int>(qlGetWidth(video));
    const int height = static_cast<int>(qlGetHeight(video));
    if (!bitmap) bitmap = qlGetFrame(video);
    // A HAP frame's texture is read from the file again (no decoding): its
    // upload is a quarter or an eighth of the bitmap's.
    bool hasCompact = false;
    m_heldCompact.reset();
    if (qlGetCompactKind(video) != QL_TEXTURE_NONE) {
        m_compact.resize(qlGetCompactByteSize(video));
        hasCompact = qlCopyCompactFrame(video, frame, m_compact.data()) == 1;
    }
    m_compactData = m_compact.data();
    m_compactBytes = m_compact.size();
    m_clean.clear();
    Present(width, height, bitmap, bitmap, qlGetFrameByteSize(video), hasCompact);
}

void Canvas::ShowCompactFrame(void* video, std::shared_ptr<const unsigned char[]> compact,
                              std::size_t bytes, const unsigned char* bitmap) {
    if (!video || !compact || bytes == 0) return;
    s_pixelAspect = PixelAspectOf(video);
    m_heldCompact = std::move(compact);
    m_compactData = m_heldCompact.get();
    m_compactBytes = bytes;
    m_clean.clear();
    Present(static_cast<int>(qlGetWidth(video)), static_cast<int>(qlGetHeight(video)), bitmap,
            bitmap, qlGetFrameByteSize(video), true);
}

bool Canvas::DrawsTextures() { return s_glewReady && CompactTexture::IsSupported(); }

void Canvas::ClearImage() {
    // The texture stays allocated: the next upload sees a new size and
    // replaces it.
    s_imageWidth = s_imageHeight = 0;
    s_pixelAspect = PixelAspect{};
    s_showsTexture = false;
    m_clean.clear();
    ShowFrame(0, 0, nullptr, 0);
    Refresh(false);
}

void Canvas::ShowFrame(int width, int height, const unsigned char* pixels, std::size_t byteCount) {
    if (pixels) m_clean.clear();
    Present(width, height, pixels, pixels, byteCount);
}

void Canvas::ShowMarkedFrame(int width, int height, const unsigned char* clean,
                             const unsigned char* marked, std::size_t byteCount) {
    if (!clean || !marked) return;
    // Kept whole for a view that opens later: the caller's bytes are gone
    // by then, and the video's buffer holds the marks.
    const std::size_t needed = FrameBytes(width, height);
    if (needed > 0 && byteCount >= needed)
        m_clean.assign(clean, clean + needed);
    else
        m_clean.clear();
    Present(width, height, marked, clean, byteCount);
}

void Canvas::Present(int width, int height, const unsigned char* pixels,
                     const unsigned char* listened, std::size_t byteCount, bool hasCompact) {
    // What ShownCompact tells the listener: the texture, unless this image
    // is a bitmap (the upload below settles it for the canvas itself).
    const bool newImage = pixels || hasCompact;
    if (newImage) s_showsTexture = hasCompact && CompactTexture::IsSupported();
    if ((listened || hasCompact) && m_imageListener)
        m_imageListener(width, height, listened, byteCount);
    int cw = 0;
    int ch = 0;
    GetClientSize(&cw, &ch);
    // The toolkit's GL context can only be made current on a canvas that is
    // on screen; before that the call is dropped, as for a hidden canvas.
    if (!IsShown() || !IsShownOnScreen()) return;
    if (!MakeCurrent()) return;
    StartGlew();

    if (newImage) {
        s_showsTexture = hasCompact && s_compactTexture.Upload(m_compactData, m_compactBytes);
        if (s_showsTexture) {
            s_imageWidth = s_compactTexture.Width();
            s_imageHeight = s_compactTexture.Height();
        } else if (pixels) {
            Upload(width, height, pixels, byteCount);
        }
    }

    glViewport(0, 0, cw, ch);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if ((s_texture != 0 || s_showsTexture) && s_imageWidth > 0) DrawImage(cw, ch);
    DrawOverlay();
    SwapBuffers();
}

bool Canvas::MakeCurrent() {
    if (!m_context) {
        auto context = std::make_unique<wxGLContext>(this);
        if (!context->IsOK()) return false;
        m_context = std::move(context);
    }
    return m_context->SetCurrent(*this);
}

void Canvas::StartGlew() {
    if (s_glewReady) return;
    const GLenum error = glewInit();
    // Under EGL GLEW reports a missing GLX display although it has loaded
    // every entry point it needs.
    if (error != GLEW_OK && error != GLEW_ERROR_NO_GLX_DISPLAY)
        wxLogFatalError("%s", reinterpret_cast<const char*>(glewGetErrorString(error)));
    s_glewReady = true;
    if (!GLEW_ARB_texture_non_power_of_two) wxLogFatalError("GLEW_ARB_texture_non_power_of_two");
    if (!GLEW_ARB_fragment_shader) wxLogFatalError("GLEW_ARB_fragment_shader");
}

void Canvas::Upload(int width, int height, const unsigned char* pixels, std::size_t byteCount) {
    // An image shorter than its rows would make GL read past its end.
    const std::size_t needed = FrameBytes(width, height);
    if (needed == 0 || byteCount < needed) return;

    const bool changed = width != s_imageWidth || height != s_imageHeight;
    if (changed) {
        s_imageWidth = width;
        s_imageHeight = height;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    if (changed && s_texture != 0) {
        glDeleteTextures(1, &s_texture);
        s_texture = 0;
    }
    if (s_texture == 0) {
        glGenTextures(1, &s_texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        // Four bytes a pixel, B, G, R, 255 stored as they come (the shader
        // swaps red and blue): the texture takes them by a plain copy.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, s_texture);

    const std::size_t wideBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (changed && s_pixelBuffer != 0) {
        glDeleteBuffersARB(1, &s_pixelBuffer);
        s_pixelBuffer = 0;
        s_pixelBufferSize = 0;
    }
    if (s_pixelBuffer == 0) {
        glGenBuffersARB(1, &s_pixelBuffer);
        if (s_pixelBuffer != 0) {
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, s_pixelBuffer);
            glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(wideBytes),
                            nullptr, GL_STREAM_DRAW_ARB);
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
            s_pixelBufferSize = wideBytes;
        }
    }
    // Written only at the size it was made for.
    if (s_pixelBuffer != 0 && s_pixelBufferSize == wideBytes) {
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, s_pixelBuffer);
        void* mapped = glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        if (mapped) {
            WidenBitmapRows(pixels, width, height, false, static_cast<unsigned char*>(mapped));
            glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            nullptr);
        }
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        return;
    }
    static std::vector<unsigned char> wide;
    wide.resize(wideBytes);
    WidenBitmapRows(pixels, width, height, false, wide.data());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, wide.data());
}

void Canvas::SetUpShader() {
    if (s_shader == 0) {
        s_shader = glCreateShader(GL_FRAGMENT_SHADER);
        if (s_shader != 0) {
            glShaderSource(s_shader, 1, &s_shaderSource, nullptr);
            glCompileShader(s_shader);
            glGetShaderiv(s_shader, GL_OBJECT_COMPILE_STATUS_ARB, &s_compiled);
            if (!s_compiled) {
                GLint length = 0;
                glGetShaderiv(s_shader, GL_INFO_LOG_LENGTH, &length);
                if (length > 0) {
                    std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
                    glGetShaderInfoLog(s_shader, length, nullptr, log.data());
                    wxLogWarning("Error compiling:\n%s", log.data());
                }
            }
        }
    }
    if (s_compiled && s_program == 0) {
        s_program = glCreateProgram();
        if (s_program != 0) {
            glAttachShader(s_program, s_shader);
            glLinkProgram(s_program);
            glGetProgramiv(s_program, GL_LINK_STATUS, &s_linked);
            if (s_linked) {
                glUseProgram(s_program);
                glUniform1i(glGetUniformLocation(s_program, "TexBGR"), 0);
                glUseProgram(0);
            }
        }
    }
}

void Canvas::ImagePlacement(int imageWidth, int imageHeight, int clientWidth, int clientHeight,
                            double& offX, double& offY, PixelAspect aspect) {
    offX = offY = 0.0;
    if (imageWidth <= 0 || imageHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return;
    // The whole picture at its display aspect, centred: it fills the side
    // along which it is relatively longer and leaves bars on the other.
    // Whatever the image's shape, nothing is cut and nothing is stretched
    // beyond what its pixels' own shape asks.
    const double a = static_cast<double>(imageWidth) * aspect.Ratio() / imageHeight;
    const double b = static_cast<double>(clientWidth) / clientHeight;
    const double cw = clientWidth;
    const double ch = clientHeight;
    if (a > b)
        offY = (1 - (cw / a) / ch) / 2;
    else
        offX = (1 - (ch * a) / cw) / 2;
}

void Canvas::DrawImage(int clientWidth, int clientHeight) {
    if (s_showsTexture) {
        double offX = 0;
        double offY = 0;
        ImagePlacement(s_imageWidth, s_imageHeight, clientWidth, clientHeight, offX, offY,
                       s_pixelAspect);
        // The projection has y growing downwards: the top edge is offY.
        s_compactTexture.Draw(offX, offY, 1 - offX, 1 - offY);
        return;
    }
    SetUpShader();
    if (s_linked) glUseProgram(s_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_texture);
    glEnable(GL_TEXTURE_2D);

    double offX = 0;
    double offY = 0;
    ImagePlacement(s_imageWidth, s_imageHeight, clientWidth, clientHeight, offX, offY,
                   s_pixelAspect);

    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex2d(offX, offY);
    glTexCoord2d(1, 1);
    glVertex2d(1 - offX, offY);
    glTexCoord2d(1, 0);
    glVertex2d(1 - offX, 1 - offY);
    glTexCoord2d(0, 0);
    glVertex2d(offX, 1 - offY);
    glEnd();

    glDisable(GL_TEXTURE_2D);
    if (s_linked) glUseProgram(0);
}

void Canvas::OnPaint(wxPaintEvent&) {
    { wxPaintDC validate(this); }
    ShowFrame(0, 0, nullptr, 0);
}

void Canvas::OnEraseBackground(wxEraseEvent&) {
    // Never erased: the GL picture covers the whole client area.
}

void Canvas::OnMouseSkip(wxMouseEvent& event) { event.Skip(); }

wxBEGIN_EVENT_TABLE(Canvas, wxGLCanvas)
    EVT_PAINT(Canvas::OnPaint)
    EVT_ERASE_BACKGROUND(Canvas::OnEraseBackground)
    EVT_LEFT_DOWN(Canvas::OnMouseSkip)
    EVT_LEFT_UP(Canvas::OnMouseUp)
    EVT_MIDDLE_UP(Canvas::OnMouseUp)
    EVT_RIGHT_UP(Canvas::OnMouseUp)
    EVT_LEAVE_WINDOW(Canvas::OnMouseSkip)
    EVT_MOTION(Canvas::OnMouseMove)
    EVT_ENTER_WINDOW(Canvas::OnMouseEnter)
wxEND_EVENT_TABLE()
