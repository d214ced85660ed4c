// Analysis > Farneback through the real window: when the entry can be
// chosen, what the command leaves on screen and in the video, its Cancel
// button, and what may happen while it yields (the command chosen again, the
// video closed or replaced).
#include <functional>

#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/spinctrl.h>

#include "AppTestSupport.h"
#include "MotionClip.h"
#include "ScreenShot.h"
#include "SharedBlocks.h"
#include "analysis/FarnebackAnalysis.h"
#include "app/StageControls.h"
#include "display/Canvas.h"
#include "display/OutputWindow.h"
#include "movira.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using motionclip::Bitmap;

namespace {

constexpr int kFarnebackId = 10008;

fs::path SmallMotionClip(const fs::path& dir, const std::string& name, int frames, int width = 160,
                         int height = 120) {
    motionclip::MotionSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.squareX = 40;
    spec.squareY = 30;
    spec.squareSize = 40;
    return motionclip::MakeMotionClip(dir, name, spec);
}

bool FarnebackEnabled(EditorWindow* w) { return w->GetMenuBar()->IsEnabled(kFarnebackId); }

void ChooseFarneback(EditorWindow* w) {
    wxCommandEvent event(wxEVT_MENU, kFarnebackId);
    event.SetEventObject(w);
    w->ProcessWindowEvent(event);
}

std::vector<uint8_t> BufferOf(EditorWindow* w) {
    return motionclip::CurrentFrame(w->GetVideoHandle()).bytes;
}

wxGenericProgressDialog* FindProgressDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window)) return dialog;
    return nullptr;
}

// The canvas shows exactly this image: what it shows now, read back, equals
// the image drawn afresh through the same path.
void ExpectCanvasShows(Canvas* canvas, const Bitmap& image) {
    const Picture now = ReadCanvas(canvas);
    canvas->ShowFrame(image.width, image.height, image.bytes.data(), image.bytes.size());
    const Picture expected = ReadCanvas(canvas);
    EXPECT_TRUE(now.rgb == expected.rgb) << "the canvas shows another image";
}

using FarnebackMenuTest = AppTest;

// What the output window shows with this image, read back from the X
// server: the image drawn afresh through the window's own path.
ScreenShot OutputShowing(OutputWindow* output, const Bitmap& image) {
    output->ShowImage(image.width, image.height, image.bytes.data(), image.bytes.size());
    PumpABit();
    return ScreenShot(output->View());
}

// A frame as the stream sends it: packed R, G, B in the rows' order.
std::vector<uint8_t> PackedRgb(const Bitmap& image) {
    std::vector<uint8_t> packed;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.bytes.data() + y * image.stride + x * 3;
            packed.insert(packed.end(), {p[2], p[1], p[0]});
        }
    return packed;
}

constexpr int kStreamPort = 43030;

}  // namespace

// Catches an entry that stays disabled (the command unreachable), or that
// stays enabled after a failed open has closed the video.
TEST_F(FarnebackMenuTest, EnabledExactlyWhileAVideoIsOpen) {
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 2);
    EditorWindow* w = MakeWindow();
    EXPECT_FALSE(FarnebackEnabled(w));
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    EXPECT_TRUE(FarnebackEnabled(w));
    w->OpenVideo((m_dir / "missing.avi").wstring().c_str());
    EXPECT_EQ(w->GetVideoHandle(), nullptr);
    EXPECT_FALSE(FarnebackEnabled(w));
    w->OpenVideo(clip.wstring().c_str());
    EXPECT_TRUE(FarnebackEnabled(w));
}

// Catches a command that does not run over the whole clip, leaves the video
// or the canvas elsewhere than on the last frame with its vectors, or leaves
// the window disabled or the dialog behind.
TEST_F(FarnebackMenuTest, RunsOverTheClipAndLeavesTheLastFrameShown) {
    BlockGlobalStore();
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 4);
    const std::vector<Bitmap> expected = motionclip::PlainLoopFrames(clip);
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);

    ChooseFarneback(w);

    EXPECT_TRUE(BufferOf(w) == expected.back().bytes) << "not the last frame with its vectors";
    qlSetPositionFrame(w->GetVideoHandle(), 3);
    EXPECT_TRUE(BufferOf(w) == expected.back().bytes) << "video not left at the last frame";
    EXPECT_EQ(FindProgressDialog(), nullptr);
    EXPECT_TRUE(w->IsEnabled());

    // A grid point in the middle of the picture shows pure blue on screen:
    // buffer row 60 is picture row 59, texel centres land on exact colours.
    const Bitmap& last = expected.back();
    ASSERT_TRUE(last.IsVectorColour(80, 60));
    const Picture p = ReadCanvas(w->m_canvas);
    double offX = 0, offY = 0;
    Canvas::ImagePlacement(160, 120, p.width, p.height, offX, offY);
    const int x = static_cast<int>((offX + 80.5 / 160 * (1 - 2 * offX)) * p.width);
    const int y = static_cast<int>((offY + 59.5 / 120 * (1 - 2 * offY)) * p.height);
    const uint8_t* c = p.At(x, y);
    EXPECT_LT(c[0], 40) << "red";
    EXPECT_LT(c[1], 40) << "green";
    EXPECT_GT(c[2], 215) << "blue";
}

// Catches a Cancel that does not stop the run, starts more flows after the
// click, or does not leave the video and the canvas on the frame last shown.
// The click comes as soon as frame 1 is on the dialog: while the next flow
// is being computed, or in the update after showing.
TEST_F(FarnebackMenuTest, CancelStopsOnTheFrameShown) {
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 6);
    const std::vector<Bitmap> expected = motionclip::PlainLoopFrames(clip);
    EditorWindow* w = MakeWindow();
    w->OpenVideo(clip.wstring().c_str());
    unsigned launches = 0;
    FarnebackAnalysis::SetFlowHooks([&](unsigned) { ++launches; }, {});
    bool clicked = false;
    unsigned launchesAtClick = 0;
    std::function<void()> clickOnceFrameOneIsShown = [&] {
        wxGenericProgressDialog* dialog = FindProgressDialog();
        if (!dialog || dialog->GetValue() < 1) {
            w->CallAfter(clickOnceFrameOneIsShown);
            return;
        }
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(dialog);
        dialog->ProcessWindowEvent(click);
        clicked = true;
        launchesAtClick = launches;
    };
    w->CallAfter(clickOnceFrameOneIsShown);
    ChooseFarneback(w);
    FarnebackAnalysis::FinishAbandonedFlows();
    FarnebackAnalysis::SetFlowHooks({}, {});
    EXPECT_TRUE(clicked);
    EXPECT_LE(launches - launchesAtClick, 1u) << "flows started after Cancel";
    EXPECT_TRUE(BufferOf(w) == expected[0].bytes) << "not frame 1 with its vectors";
    EXPECT_EQ(Canvas::s_imageWidth, 160);
    ExpectCanvasShows(w->m_canvas, expected[0]);
    EXPECT_EQ(FindProgressDialog(), nullptr);
    EXPECT_TRUE(w->IsEnabled());
    EXPECT_TRUE(FarnebackEnabled(w));
}

// Catches a progress dialog that stands on screen blank, showing what is
// behind it, while the first flow is computed: when the first flow is
// handed out, the screen where the dialog stands already shows the dialog
// (its light background and the dark text of its message), read back from
// the X server. Behind it the canvas is black.
TEST_F(FarnebackMenuTest, DialogIsPaintedBeforeTheFirstFlow) {
    BlockGlobalStore();
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 3);
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    w->OpenVideo(clip.wstring().c_str());
    const std::vector<uint8_t> black(Canvas::FrameBytes(160, 120), 0);
    w->m_canvas->ShowFrame(160, 120, black.data(), black.size());

    int light = -1, dark = -1, area = 0;
    FarnebackAnalysis::SetFlowHooks(
        [&](unsigned) {
            if (light >= 0) return;
            wxGenericProgressDialog* dialog = FindProgressDialog();
            ASSERT_NE(dialog, nullptr);
            const wxRect rect = dialog->GetScreenRect();
            Display* display = XOpenDisplay(nullptr);
            ASSERT_NE(display, nullptr);
            XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                                      static_cast<unsigned>(rect.width),
                                      static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
            light = dark = 0;
            if (image) {
                area = rect.width * rect.height;
                for (int y = 0; y < rect.height; ++y)
                    for (int x = 0; x < rect.width; ++x) {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF,
                                  b = pixel & 0xFF;
                        if (r > 200 && g > 200 && b > 200) ++light;
                        if (r < 100 && g < 100 && b < 100) ++dark;
                    }
                XDestroyImage(image);
            }
            XCloseDisplay(display);
        },
        {});
    ChooseFarneback(w);
    FarnebackAnalysis::FinishAbandonedFlows();
    FarnebackAnalysis::SetFlowHooks({}, {});
    ASSERT_GE(light, 0) << "no flow was handed out";
    ASSERT_GT(area, 0);
    EXPECT_GT(light, area / 2) << "the dialog's background is not there";
    EXPECT_GT(dark, 20) << "the dialog's text is not there";
    EXPECT_LT(dark, area / 4) << "mostly dark: what is behind the dialog";
}

// Catches a second run started from inside the first one's yield: it would
// leave the video on the last frame before the first run has gone on.
TEST_F(FarnebackMenuTest, ChosenAgainWhileRunningDoesNothing) {
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 5);
    const std::vector<Bitmap> expected = motionclip::PlainLoopFrames(clip);
    EditorWindow* w = MakeWindow();
    w->OpenVideo(clip.wstring().c_str());
    bool nested = false;
    w->CallAfter([&] {
        ChooseFarneback(w);
        nested = true;
        EXPECT_FALSE(BufferOf(w) == expected.back().bytes) << "a second run went through";
    });
    ChooseFarneback(w);
    EXPECT_TRUE(nested);
    EXPECT_TRUE(BufferOf(w) == expected.back().bytes) << "the first run did not finish";
}

// Catches a run that goes on over a video closed or replaced from inside its
// yield (using a freed handle, or drawing the old clip over the new one).
TEST_F(FarnebackMenuTest, StopsWhenTheVideoGoesAway) {
    BlockGlobalStore();
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 5);
    const fs::path other = SmallMotionClip(m_dir / "clips", "other", 3, 200, 150);
    const std::vector<Bitmap> otherFrames = motionclip::DecodeAll(other);
    struct Case {
        const char* what;
        fs::path opened;  // opened from inside the run
        bool videoAfter;
    };
    for (const Case& c : {Case{"replaced", other, true},
                          Case{"closed by a failed open", m_dir / "missing.avi", false}}) {
        SCOPED_TRACE(c.what);
        EditorWindow* w = MakeWindow();
        ResizeAndSettle(w, wxSize(700, 500));
        w->OpenVideo(clip.wstring().c_str());
        bool opened = false;
        w->CallAfter([&] {
            w->OpenVideo(c.opened.wstring().c_str());
            opened = true;
        });
        ChooseFarneback(w);
        EXPECT_TRUE(opened);
        EXPECT_EQ(FarnebackEnabled(w), c.videoAfter);
        // On screen: the new video's first frame, or no picture once the
        // video went.
        if (c.videoAfter) {
            ASSERT_NE(w->GetVideoHandle(), nullptr);
            EXPECT_TRUE(BufferOf(w) == otherFrames[0].bytes) << "the new video was drawn into";
            ExpectCanvasShows(w->m_canvas, otherFrames[0]);
        } else {
            EXPECT_EQ(w->GetVideoHandle(), nullptr);
            const Picture now = ReadCanvas(w->m_canvas);
            w->m_canvas->ClearImage();
            EXPECT_TRUE(now.rgb == ReadCanvas(w->m_canvas).rgb)
                << "a picture is left on the canvas";
        }
        EXPECT_EQ(FindProgressDialog(), nullptr);
        DestroyWindow();
    }
}

// Catches the output window or the stream showing the analysis's vectors,
// or another frame than the canvas: while the analysis runs and after its
// Cancel, the output window shows the frame on the canvas as decoded (read
// back from the X server, against the same frame drawn afresh there), and
// so does an output window opened after the run; the stream carries that
// frame. The canvas alone shows the vectors.
TEST_F(FarnebackMenuTest, OutputAndStreamShowTheAnalysedFrameWithoutVectors) {
    BlockGlobalStore();
    const fs::path clip = SmallMotionClip(m_dir / "clips", "motion", 6);
    const std::vector<Bitmap> decoded = motionclip::DecodeAll(clip);
    const std::vector<Bitmap> marked = motionclip::PlainLoopFrames(clip);  // frames 1..5
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    testsupport::removeBlock(kStreamPort);
    w->Model().SetPort(kStreamPort);
    w->m_streamCheck->SetValue(true);
    Click(w->m_streamCheck, wxEVT_CHECKBOX);

    // In the top left corner, clear of the main window (centred on the
    // screen) and of the dialog over it.
    const auto openOutput = [&]() -> OutputWindow* {
        w->m_stage->ToggleOutputWindow();
        OutputWindow* output = w->m_stage->Output();
        if (!output) return nullptr;
        output->SetSize(0, 0, 480, 360);
        PumpUntil([&] { return output->View()->IsShownOnScreen(); });
        PumpABit();
        EXPECT_FALSE(ScreenShot(output->View()).pixels.empty()) << "the output is off the screen";
        return output;
    };
    OutputWindow* output = openOutput();
    ASSERT_NE(output, nullptr);

    // As soon as frame 1 is on the dialog (the first yield after it is
    // shown): the screen, then a click on Cancel.
    int frameAtCancel = -1;
    bool runEnded = false;
    ScreenShot during(output->View());
    std::function<void()> readThenCancel = [&] {
        if (runEnded) return;
        wxGenericProgressDialog* dialog = FindProgressDialog();
        if (!dialog || dialog->GetValue() < 1) {
            w->CallAfter(readThenCancel);
            return;
        }
        frameAtCancel = dialog->GetValue();
        during = ScreenShot(output->View());
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(dialog);
        dialog->ProcessWindowEvent(click);
    };
    w->CallAfter(readThenCancel);
    ChooseFarneback(w);
    runEnded = true;
    FarnebackAnalysis::FinishAbandonedFlows();
    ASSERT_GE(frameAtCancel, 1);
    ASSERT_LT(frameAtCancel, 5) << "the run was not cancelled";
    const auto k = static_cast<std::size_t>(frameAtCancel);
    EXPECT_TRUE(BufferOf(w) == marked[k - 1].bytes) << "not stopped on the frame shown";
    PumpABit();
    const ScreenShot after(output->View());
    // Opened again: the canvas's frame, still without the vectors.
    w->m_stage->ToggleOutputWindow();
    ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() == nullptr; }));
    output = openOutput();
    ASSERT_NE(output, nullptr);
    const ScreenShot reopened(output->View());

    // The output shows the frame without the vectors; the canvas alone
    // shows them.
    const ScreenShot withVectors = OutputShowing(output, marked[k - 1]);
    const ScreenShot clean = OutputShowing(output, decoded[k]);
    ASSERT_FALSE(SamePixels(clean, withVectors)) << "the vectors do not show at this size";
    EXPECT_TRUE(SamePixels(during, clean)) << "during the run: not frame " << k << " as decoded";
    EXPECT_TRUE(SamePixels(after, clean)) << "after Cancel: not frame " << k << " as decoded";
    EXPECT_TRUE(SamePixels(reopened, clean))
        << "opened after the run: not frame " << k << " as decoded";
    ExpectCanvasShows(w->m_canvas, marked[k - 1]);

    // The stream sent the frame as decoded.
    const std::vector<uint8_t> block = testsupport::readBlockFile(kStreamPort);
    EXPECT_EQ(testsupport::filledSlotsHolding(block, PackedRgb(decoded[k])), 1)
        << "the stream does not hold frame " << k << " as decoded";
}
