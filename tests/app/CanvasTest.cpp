// The canvas: placement by aspect ratio, true colours, upright rows, padded
// rows, hidden canvas, and the overlay on top.
#include <algorithm>
#include <cmath>

#include "AppTestSupport.h"
#include "clips.h"
#include "display/Canvas.h"

namespace {

struct Rect {
    double x, y, w, h;  // in client pixels, y from the top
};

// Where the canvas puts an image: the whole picture at its own aspect,
// centred, as large as fits; black bars fill the rest.
Rect ExpectedRect(int iw, int ih, int cw, int ch) {
    const double scale = std::min(static_cast<double>(cw) / iw, static_cast<double>(ch) / ih);
    const double w = iw * scale;
    const double h = ih * scale;
    return {(cw - w) / 2, (ch - h) / 2, w, h};
}

// Checks the picture against the test clips' frame 0 placed at rect; black
// outside. Samples near an edge are left out (filtering blurs them).
void ExpectPicture(const Picture& p, const Rect& r, int imageWidth, int imageHeight) {
    int bad = 0;
    const double marginX = std::max(3.0, 2.0 * r.w / imageWidth);
    const double marginY = std::max(3.0, 2.0 * r.h / imageHeight);
    for (int sy = 0; sy < 32; ++sy)
        for (int sx = 0; sx < 32; ++sx) {
            const int x = (2 * sx + 1) * p.width / 64;
            const int y = (2 * sy + 1) * p.height / 64;
            const double px = x + 0.5 - r.x;
            const double py = y + 0.5 - r.y;
            const bool inside = px > 0 && py > 0 && px < r.w && py < r.h;
            const bool nearEdge = std::abs(px) < marginX || std::abs(py) < marginY ||
                                  std::abs(px - r.w) < marginX || std::abs(py - r.h) < marginY;
            if (nearEdge) continue;
            int er = 0, eg = 0, eb = 0;
            if (inside) testsupport::rampColour(px / r.w, py / r.h, er, eg, eb);
            const uint8_t* c = p.At(x, y);
            const int tolerance = 12;
            if (std::abs(c[0] - er) > tolerance || std::abs(c[1] - eg) > tolerance ||
                std::abs(c[2] - eb) > tolerance) {
                if (++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(c[0]) << ","
                                  << int(c[1]) << "," << int(c[2]) << " want " << er << "," << eg
                                  << "," << eb << (inside ? " (picture)" : " (bar)");
            }
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace

// Catches a placement that cuts or stretches a picture: every shape of
// image in every shape of view is shown whole, centred, with bars.
TEST(CanvasPlacement, EveryImageIsShownWholeAtItsOwnAspect) {
    const struct {
        int iw, ih, cw, ch;
        double offX, offY;
    } cases[] = {
        {640, 480, 1000, 500, (1 - 666.666666 / 1000) / 2,
         0},                                 // wide image, wider view: bars left and right
        {640, 480, 400, 600, 0, 0.25},       // wide image, tall view: bars above and below
        {480, 640, 1000, 500, 0.3125, 0},    // tall image, wide view: bars left and right
        {360, 640, 1000, 500, 0.359375, 0},  // a phone clip in a wide view
        {480, 640, 300, 800, 0, 0.25},       // tall image, taller view: bars above and below
        {480, 640, 600, 800, 0, 0},          // same aspect: fills the view
        {500, 500, 1000, 300, 0.35, 0},      // square, wide view: bars left and right
        {500, 500, 300, 1000, 0, 0.35},      // square, tall view: bars above and below
        {500, 500, 400, 400, 0, 0},          // square in a square view
        {0, 0, 100, 100, 0, 0},              // no image yet
    };
    for (const auto& c : cases) {
        double offX = -9, offY = -9;
        Canvas::ImagePlacement(c.iw, c.ih, c.cw, c.ch, offX, offY);
        EXPECT_NEAR(offX, c.offX, 1e-6) << c.iw << "x" << c.ih << " in " << c.cw << "x" << c.ch;
        EXPECT_NEAR(offY, c.offY, 1e-6) << c.iw << "x" << c.ih << " in " << c.cw << "x" << c.ch;
    }
    EXPECT_EQ(Canvas::FrameBytes(161, 2), 2u * 484u);
}

struct PictureCase {
    const char* name;
    int imageWidth, imageHeight;
    wxSize frame;
    bool wideView;
};

class CanvasPictureTest : public AppTest, public ::testing::WithParamInterface<PictureCase> {};

// Catches swapped red and blue, an upside-down or mirrored picture, rows
// read without their padding, and a picture placed or scaled wrongly (cut,
// stretched, off centre, bars not black) for wide, tall and square images
// in wide and tall views: frame
// 0 of a generated clip, opened as the user opens it, read back from the
// view.
TEST_P(CanvasPictureTest, ImageShowsInTrueColoursWhereThePlacementPutsIt) {
    const PictureCase& c = GetParam();
    BlockGlobalStore();
    const auto clip = testsupport::makeClip(m_dir, "picture", {c.imageWidth, c.imageHeight, 3});
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, c.frame);
    const wxSize client = w->m_canvas->GetClientSize();
    ASSERT_EQ(client.x > client.y, c.wideView) << "view " << client.x << "x" << client.y;

    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    const Picture p = ReadCanvas(w->m_canvas);
    ASSERT_EQ(p.width, client.x);
    ExpectPicture(p, ExpectedRect(c.imageWidth, c.imageHeight, p.width, p.height), c.imageWidth,
                  c.imageHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Views, CanvasPictureTest,
    ::testing::Values(PictureCase{"WideImageWideView", 322, 120, wxSize(1500, 560), true},
                      PictureCase{"WideImageTallView", 322, 120, wxSize(700, 1100), false},
                      PictureCase{"TallImageWideView", 90, 240, wxSize(1500, 560), true},
                      PictureCase{"TallImageTallView", 90, 240, wxSize(700, 1100), false},
                      PictureCase{"TallImageTallerView", 120, 161, wxSize(420, 1150), false},
                      PictureCase{"PhoneClipWideView", 360, 640, wxSize(1500, 560), true},
                      PictureCase{"PhoneClipTallView", 360, 640, wxSize(700, 1100), false},
                      PictureCase{"SquareImageWideView", 64, 64, wxSize(1500, 560), true},
                      PictureCase{"SquareImageTallView", 64, 64, wxSize(700, 1100), false}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

using CanvasTest = AppTest;

// Catches a canvas that shows garbage before the first image, loses the
// image on a repaint, or reads past a short image.
TEST_F(CanvasTest, RedrawsKeepTheLastImageAndBadSizesAreIgnored) {
    BlockGlobalStore();
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    Picture p = ReadCanvas(w->m_canvas);
    const wxSize client = w->m_canvas->GetClientSize();
    ExpectPicture(p, Rect{-1e6, -1e6, 0, 0}, 1, 1);  // all black

    const auto bitmap = testsupport::frameBitmap(200, 150, 0);
    w->m_canvas->ShowFrame(200, 150, bitmap.data(), bitmap.size());
    const Rect rect = ExpectedRect(200, 150, client.x, client.y);
    ExpectPicture(ReadCanvas(w->m_canvas), rect, 200, 150);

    // Too few bytes for the size given: not uploaded, the last image stays.
    const auto other = testsupport::frameBitmap(100, 100, 0);
    w->m_canvas->ShowFrame(100, 120, other.data(), other.size());
    ExpectPicture(ReadCanvas(w->m_canvas), rect, 200, 150);

    // Same size with a longer byte count: shown, nothing overrun.
    auto longer = testsupport::frameBitmap(200, 150, 0);
    longer.resize(longer.size() * 2, 0);
    w->m_canvas->ShowFrame(200, 150, longer.data(), longer.size());
    ExpectPicture(ReadCanvas(w->m_canvas), rect, 200, 150);

    // A repaint by the toolkit redraws the same picture.
    w->m_canvas->Refresh(false);
    PumpABit();
    ExpectPicture(ReadCanvas(w->m_canvas), rect, 200, 150);
}

// Catches a hidden canvas that still uploads (or makes its context current
// and trips the toolkit), and one that forgets its image after being hidden.
TEST_F(CanvasTest, HiddenCanvasIgnoresImages) {
    BlockGlobalStore();
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    const auto first = testsupport::frameBitmap(160, 120, 0);
    w->m_canvas->ShowFrame(160, 120, first.data(), first.size());

    w->m_canvas->Hide();
    PumpABit();
    std::vector<uint8_t> white(Canvas::FrameBytes(160, 120), 255);
    w->m_canvas->ShowFrame(160, 120, white.data(), white.size());
    w->m_canvas->Show();
    PumpUntil([&] { return w->m_canvas->IsShownOnScreen(); });
    PumpABit();
    const wxSize client = w->m_canvas->GetClientSize();
    ExpectPicture(ReadCanvas(w->m_canvas), ExpectedRect(160, 120, client.x, client.y), 160, 120);
}

// Catches an overlay that is not drawn over the picture when the global
// store opens, or a global store that is not opened by the first paint.
TEST_F(CanvasTest, OverlayDrawsTheCurveOverThePicture) {
    EditorWindow* w = MakeWindow();
    ASSERT_TRUE(PumpUntil([&] { return w->Model().GlobalStoreIfOpen() != nullptr; }))
        << "first paint did not open GLOBAL.xml";
    ResizeAndSettle(w, wxSize(900, 700));
    const Picture p = ReadCanvas(w->m_canvas);
    int green = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            if (c[1] > 200 && c[0] < 80 && c[2] < 80) ++green;
        }
    // The curve is two pixels wide and crosses the whole view.
    EXPECT_GT(green, p.width);
}
