/*
 * Shows the picture alone in a second window that can fill another monitor. OutputWindow picks the
 * monitor, switches full screen on and off and remembers the monitor's index in the settings; its
 * child OutputView owns the GL context and draws. ShowImage hands each picture to the view, which
 * uploads it as a compact texture or a widened bitmap and redraws, or keeps a copy of the bitmap
 * until the view is on screen. Keys, double clicks and lost monitors all go through SetFullScreen,
 * which keeps the flag, the stored monitor and the cursor in step.
 */
#include "OutputWindow.h"

#include <algorithm>

#include <wx/confbase.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include "BitmapRows.h"
#include "app/ConfigNumber.h"

namespace {

// More monitors than any machine has: a larger remembered number is damage.
constexpr long long kMaxDisplay = 1024;

// One source for the whole process, made on first use; while it is empty, Displays asks wxDisplay.
OutputWindow::DisplaySource& Source() {
    static OutputWindow::DisplaySource source;
    return source;
}

}  // namespace

OutputWindow::OutputWindow(wxWindow* parent, KeyHandler keys, wxConfigBase* settings)
    : wxFrame(parent, wxID_ANY, _("Output"), wxDefaultPosition, wxSize(640, 360),
              wxDEFAULT_FRAME_STYLE, "outputWindow"),
      m_keys(std::move(keys)),
      m_settings(settings) {
    SetBackgroundColour(*wxBLACK);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_view = new OutputView(this);
    sizer->Add(m_view, 1, wxEXPAND);
    SetSizer(sizer);
    // The char hook sees keys before the child with the focus, so the shortcuts work while the
    // view has it.
    Bind(wxEVT_CHAR_HOOK, &OutputWindow::OnCharHook, this);
    Bind(wxEVT_DISPLAY_CHANGED, &OutputWindow::OnDisplayChanged, this);
}

void OutputWindow::SetDisplaySource(DisplaySource source) { Source() = std::move(source); }

std::vector<wxRect> OutputWindow::Displays() {
    if (Source()) return Source()();
    std::vector<wxRect> displays;
    const unsigned count = wxDisplay::GetCount();
    for (unsigned i = 0; i < count; ++i) displays.push_back(wxDisplay(i).GetGeometry());
    return displays;
}

// -1 means stay a plain window. A remembered 2 is taken among three monitors, but with two it is
// out of range and gives 1, the second monitor; a remembered 0 is honoured too.
int OutputWindow::ChooseDisplay(int remembered, int displayCount) {
    if (displayCount < 2) return -1;
    if (remembered >= 0 && remembered < displayCount) return remembered;
    return 1;
}

void OutputWindow::ShowImage(int width, int height, const unsigned char* pixels,
                             std::size_t byteCount, PixelAspect aspect,
                             const unsigned char* compact, std::size_t compactBytes) {
    m_view->ShowImage(width, height, pixels, byteCount, aspect, compact, compactBytes);
}

int OutputWindow::DisplayOfWindow() const {
    const std::vector<wxRect> displays = Displays();
    const wxRect window = GetScreenRect();
    int best = 0;
    // Starts below zero so the first monitor wins even with no overlap; on a tie the lower index
    // stays. An empty list gives 0.
    long bestArea = -1;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const wxRect common = displays[i].Intersect(window);
        const long area = common.IsEmpty() ? 0 : static_cast<long>(common.width) * common.height;
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void OutputWindow::OpenOnBestDisplay() {
    const long long remembered =
        m_settings ? ReadNumberSetting(*m_settings, kDisplayKey, -1, kMaxDisplay, -1) : -1;
    const std::vector<wxRect> displays = Displays();
    const int display =
        ChooseDisplay(static_cast<int>(remembered), static_cast<int>(displays.size()));
    if (display < 0) {
        Show(true);
        return;
    }
    // The window manager makes a window full screen on the monitor it is on.
    const wxRect& r = displays[static_cast<std::size_t>(display)];
    // Half the monitor's size, centred: for one at (1920, 0) of 1920 x 1080 this is 960 x 540 at
    // (2400, 270). It must come before full screen, since SetFullScreen stores the monitor the
    // window is on.
    SetSize(r.x + r.width / 4, r.y + r.height / 4, r.width / 2, r.height / 2);
    Show(true);
    SetFullScreen(true);
}

void OutputWindow::SetFullScreen(bool on) {
    if (on == m_fullScreen) return;
    if (on) {
        // Read while the window still has its plain place; DisplaysChanged later checks this
        // index.
        m_display = DisplayOfWindow();
        if (m_settings) m_settings->Write(kDisplayKey, static_cast<long>(m_display));
    }
    m_fullScreen = on;
    ShowFullScreen(on, wxFULLSCREEN_ALL);
    // Nothing but the picture while performing.
    const wxCursor cursor = on ? wxCursor(wxCURSOR_BLANK) : wxNullCursor;
    SetCursor(cursor);
    m_view->SetCursor(cursor);
}

void OutputWindow::DisplaysChanged() {
    if (!m_fullScreen) return;
    const std::vector<wxRect> displays = Displays();
    // Only the index is checked: on monitor 1, going from two monitors to one leaves full screen,
    // while going from three to two does not.
    if (m_display >= 0 && m_display < static_cast<int>(displays.size())) return;
    // Its monitor is gone: back on the first one, as a plain window.
    SetFullScreen(false);
    const wxRect first = displays.empty() ? wxRect(0, 0, 800, 600) : displays.front();
    SetSize(first.x + first.width / 4, first.y + first.height / 4, first.width / 2,
            first.height / 2);
}

// F11 and Escape are taken before the key handler, Escape only in full screen, so in a plain
// window the handler gets it. Keys the handler does not claim are skipped on to wxWidgets.
void OutputWindow::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_F11 && !event.HasAnyModifiers()) {
        SetFullScreen(!m_fullScreen);
        return;
    }
    if (key == WXK_ESCAPE && m_fullScreen) {
        SetFullScreen(false);
        return;
    }
    if (m_keys && m_keys(event)) return;
    event.Skip();
}

void OutputWindow::OnDisplayChanged(wxDisplayChangedEvent& event) {
    DisplaysChanged();
    event.Skip();
}

OutputView::OutputView(OutputWindow* parent)
    : wxGLCanvas(parent, wxID_ANY, nullptr, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                 "outputView") {
    Bind(wxEVT_PAINT, &OutputView::OnPaint, this);
    // Swallows the erase, which could flash the background between pictures.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SIZE, &OutputView::OnSize, this);
    Bind(wxEVT_LEFT_DCLICK, &OutputView::OnDoubleClick, this);
}

void OutputView::Fit(int imageWidth, int imageHeight, int clientWidth, int clientHeight, double& x,
                     double& y, double& w, double& h, PixelAspect aspect) {
    x = y = w = h = 0;
    // Empty sizes leave a zero rectangle and never reach the divisions below.
    if (imageWidth <= 0 || imageHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return;
    const double shownWidth = imageWidth * aspect.Ratio();
    // The smaller scale shows the picture whole: 720 x 576 at ratio 16/15 is 768 wide, and in 1920
    // x 1080 the scales are 2.5 and 1.875, giving 1440 x 1080 at x 240.
    const double scale = std::min(static_cast<double>(clientWidth) / shownWidth,
                                  static_cast<double>(clientHeight) / imageHeight);
    w = shownWidth * scale;
    h = imageHeight * scale;
    x = (clientWidth - w) / 2;
    y = (clientHeight - h) / 2;
}

bool OutputView::MakeCurrent() {
    if (!IsShownOnScreen()) return false;
    // The context waits for the first call made while the view is on screen; a failed one is not
    // kept, so the next call tries again.
    if (!m_context) {
        auto context = std::make_unique<wxGLContext>(this);
        if (!context->IsOK()) return false;
        m_context = std::move(context);
    }
    return m_context->SetCurrent(*this);
}

// Needs the context current and pixels holding all the padded rows; ShowImage checks the length
// before it uploads or keeps them.
void OutputView::Upload(int width, int height, const unsigned char* pixels) {
    // Red, green, blue, 255 in four bytes: the texture takes them by a plain
    // copy, where three-byte pixels go through the driver's slow conversion.
    m_wide.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    WidenBitmapRows(pixels, width, height, true, m_wide.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (m_texture == 0 || width != m_imageWidth || height != m_imageHeight) {
        if (m_texture != 0) glDeleteTextures(1, &m_texture);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_wide.data());
        m_imageWidth = width;
        m_imageHeight = height;
    } else {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        m_wide.data());
    }
}

void OutputView::ShowImage(int width, int height, const unsigned char* pixels,
                           std::size_t byteCount, PixelAspect aspect, const unsigned char* compact,
                           std::size_t compactBytes) {
    // A HAP frame may come as its texture alone (its bitmap is made later).
    if ((!pixels && !compact) || width <= 0 || height <= 0) return;
    const std::size_t needed =
        BitmapRowBytes(static_cast<std::size_t>(width)) * static_cast<std::size_t>(height);
    if (pixels && byteCount < needed) return;
    if (!MakeCurrent()) {
        // Only a bitmap can be kept for later; a frame that comes as its texture alone is dropped.
        if (!pixels) return;
        // Not on screen yet: kept for the first draw.
        m_pending.assign(pixels, pixels + needed);
        m_pendingWidth = width;
        m_pendingHeight = height;
        m_pendingAspect = aspect;
        return;
    }
    // A kept older image would otherwise be uploaded by Redraw over this one.
    m_pending.clear();
    m_aspect = aspect;
    m_showsTexture = compact && m_compactTexture.Upload(compact, compactBytes);
    if (!m_showsTexture && pixels) Upload(width, height, pixels);
    Redraw();
}

bool OutputView::Redraw() {
    if (!MakeCurrent()) return false;
    if (!m_pending.empty()) {
        m_showsTexture = false;
        Upload(m_pendingWidth, m_pendingHeight, m_pending.data());
        m_aspect = m_pendingAspect;
        m_pending.clear();
    }
    const wxSize size = GetClientSize();
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one client pixel, so the rectangle from Fit is used as it is.
    glOrtho(0, size.x, 0, size.y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_showsTexture) {
        double x, y, w, h;
        Fit(m_compactTexture.Width(), m_compactTexture.Height(), size.x, size.y, x, y, w, h,
            m_aspect);
        // The projection has y growing upwards: the top edge is y + h.
        m_compactTexture.Draw(x, y + h, x + w, y);
    } else if (m_texture != 0) {
        double x, y, w, h;
        Fit(m_imageWidth, m_imageHeight, size.x, size.y, x, y, w, h, m_aspect);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Rows come bottom first: texture row 0 at the bottom edge.
        glBegin(GL_QUADS);
        glTexCoord2d(0, 0);
        glVertex2d(x, y);
        glTexCoord2d(1, 0);
        glVertex2d(x + w, y);
        glTexCoord2d(1, 1);
        glVertex2d(x + w, y + h);
        glTexCoord2d(0, 1);
        glVertex2d(x, y + h);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    SwapBuffers();
    return true;
}

// The paint DC is made only to mark the area as painted; without it Windows would keep sending
// paint events. It is gone before GL draws.
void OutputView::OnPaint(wxPaintEvent&) {
    { wxPaintDC validate(this); }
    Redraw();
}

void OutputView::OnSize(wxSizeEvent& event) {
    Refresh(false);
    event.Skip();
}

void OutputView::OnDoubleClick(wxMouseEvent&) {
    // The cast holds because the constructor takes an OutputWindow as parent.
    auto* window = static_cast<OutputWindow*>(GetParent());
    window->SetFullScreen(!window->IsOutputFullScreen());
}
