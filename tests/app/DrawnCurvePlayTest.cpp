// Backward play and scratching through the window as a performer does them:
// the curve drawn with the real mouse over the picture and ">" clicked, both
// with xdotool under a window manager, and every frame due read back from
// the X server. The clip has groups of pictures longer than a backward run
// and more frames than the memory budget holds, so the frames come from the
// decode-ahead worker's runs along the curve, not from a clip decoded whole.
// Only the ticks move the clip clock (FakeClocks); the waits are for
// decoding, with a deadline.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <wx/config.h>
#include <wx/tglbtn.h>

#include "AppTestSupport.h"
#include "FrameAhead.h"
#include "FrameClock.h"
#include "PlaybackTestSupport.h"
#include "ScreenShot.h"
#include "clips.h"
#include "display/Canvas.h"
#include "kestrine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 300;  // 12 s at 25 frames per second
constexpr int kRate = 25;

// A drawn shape: points in diagram units (x phase, y clip position).
struct Shape {
    const char* name;
    std::vector<std::pair<double, double>> points;
};

// A stroke as xdotool makes it: the pointer to the first point, the button
// held through the others, at a hand's pace (a move sent in the same
// instant as the press never reaches the canvas's handler).
std::vector<std::string> StrokeArgs(Canvas* canvas, const Shape& shape, const char* button) {
    const wxPoint at = canvas->GetScreenPosition();
    const wxSize size = canvas->GetClientSize();
    // The canvas reads pixel x as phase x / width. A turn meant on a step's
    // line goes to a pixel before it, whatever the width: one past it would
    // start the next stroke inside the step's band, which then takes that
    // stroke's far end (the band rule).
    const auto px = [&](double u) {
        return std::to_string(at.x + std::max(0L, static_cast<long>(std::floor(u * size.x - 0.5))));
    };
    const auto py = [&](double v) {
        return std::to_string(at.y + std::lround((1 - v) * (size.y - 1)));
    };
    std::vector<std::string> args{XDOTOOL};
    for (std::size_t i = 0; i < shape.points.size(); ++i) {
        const auto [u, v] = shape.points[i];
        for (const std::string& a : {std::string("mousemove"), px(u), py(v)}) args.push_back(a);
        if (i == 0)
            for (const char* a : {"mousedown", button}) args.push_back(a);
        for (const char* a : {"sleep", "0.05"}) args.push_back(a);
    }
    args.push_back("mouseup");
    args.push_back(button);
    return args;
}

// The drawn shape's height at phase x.
double ShapeAt(const Shape& shape, double x) {
    const auto& p = shape.points;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].first)
            return p[i - 1].second + (x - p[i - 1].first) / (p[i].first - p[i - 1].first) *
                                         (p[i].second - p[i - 1].second);
    return p.back().second;
}

}  // namespace

class DrawnCurvePlayTest : public AppTest {};

// Catches frames of backward play or a scratch that never come, come wrong
// (not exactly frame n of the clip) or never reach the screen, through the
// toolkit's own pointer and button handling.
TEST_F(DrawnCurvePlayTest, BackwardsAndScratchShowEveryFrameDue) {
    // Room for about 180 of the clip's 300 frames (kept compact, at half a
    // bitmap's size each, beside the bitmaps for showing).
    GetTestApp().GetConfig()->Write("FrameCacheMB", 22L);
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    const fs::path clip =
        testsupport::makeClip(m_dir, "groups",
                              {.width = kWidth,
                               .height = kHeight,
                               .frames = kFrames,
                               .rateNum = kRate,
                               .container = "mp4",
                               .codecArgs = "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 120"});
    w->OpenVideo(clip.wstring().c_str());
    w->m_timer->Stop();
    ASSERT_NE(w->m_engine->Ahead(), nullptr);
    ASSERT_LT(w->m_engine->Ahead()->BudgetFrames(), static_cast<std::size_t>(kFrames));
    w->Raise();
    PumpABit();

    const wxRect play = w->m_playToggle->GetScreenRect();
    ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(play.x + play.width / 2),
                          std::to_string(play.y + play.height / 2), "click", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }, 10))
        << "the click did not reach \">\" at " << play.x << "," << play.y;
    // Only the ticks below move the clock.
    w->m_timer->Stop();

    void* store = w->GetGlobalStore();
    ASSERT_NE(store, nullptr);
    // Pressed on the canvas's first column and drawn past its right edge
    // (the pointer stays the canvas's while a button is held), so that the
    // first step's start and the last step's end are drawn too.
    const Shape shapes[] = {
        // From near the clip's end down to near its start over one pass.
        {"backwards", {{0.0, 0.95}, {0.5, 0.5}, {1.02, 0.032}}},
        // Up and down across most of the clip, twice in a pass.
        {"scratch", {{0.0, 0.15}, {0.25, 0.85}, {0.5, 0.15}, {0.75, 0.85}, {1.02, 0.094}}},
    };
    // A whole number of passes: phase 0.
    double passStart = 1200.0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Drawn while playing, as on stage: the left button sets where
        // each step's segment starts, the right one where it ends.
        ASSERT_EQ(RunPumping(StrokeArgs(w->m_canvas, shape, "1")), 0);
        ASSERT_EQ(RunPumping(StrokeArgs(w->m_canvas, shape, "3")), 0);
        for (double x = 0.0; x < 1.0; x += 1.0 / 64)
            ASSERT_NEAR(tbGetCurrentPos(store, x), ShapeAt(shape, x), 0.02)
                << "the stroke did not draw the curve meant, at phase " << x;
        for (double t = 0.05; t < kFrames / static_cast<double>(kRate); t += 0.1) {
            clocks.SetClipTime(passStart + t);
            int due = -1;
            ASSERT_TRUE(PumpUntil([&] {
                Tick(w);
                due = static_cast<int>(FrameClock::FrameAt(
                    tbGetCurrentPos(store, w->Model().Clock().position), kFrames));
                return FrameInVideo(w) == due;
            }))
                << "frame " << due << " never shown at " << t << " s; showing " << FrameInVideo(w);
            int onScreen = -1;
            ASSERT_TRUE(PumpUntil(
                [&] {
                    onScreen = ScreenShot(w->m_canvas).FrameNumber(kWidth, kHeight);
                    return onScreen == due;
                },
                10))
                << "frame " << due << " at " << t << " s never reached the screen; it shows "
                << onScreen;
        }
        passStart += 2 * kFrames / static_cast<double>(kRate);
    }
}

// Catches a pointer mapped to the diagram otherwise than the diagram is
// drawn over an anamorphic picture (shown widened, with bars at its sides):
// a stroke drawn with the real mouse across the canvas sets the curve where
// the pointer went, and the curve is drawn on screen at that height in every
// column, over the picture and over the bars.
TEST_F(DrawnCurvePlayTest, OnAnAnamorphicPictureTheCurveIsWhereThePointerWent) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    // Wide beside its height, so that the picture leaves bars at its sides
    // next to the docked panes.
    ResizeAndSettle(w, wxSize(1200, 540));
    const fs::path clip =
        testsupport::makeClip(m_dir, "anamorphic",
                              {.width = 96,
                               .height = 72,
                               .frames = 8,
                               .codecArgs = "-vf setsar=4/3 -c:v rawvideo -pix_fmt bgr24"});
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    w->Raise();
    PumpABit();
    // The picture shows 16:9 with bars left and right: the stroke crosses
    // both bars and the picture.
    double offX = 0, offY = 0;
    const wxSize client = w->m_canvas->GetClientSize();
    Canvas::ImagePlacement(96, 72, client.x, client.y, offX, offY, {4, 3});
    ASSERT_GT(offX, 0.05) << "no bars beside the picture in " << client.x << "x" << client.y;
    ASSERT_TRUE(PumpUntil([&] {
        return ScreenShot(w->m_canvas).FrameNumber(96, 72, {4, 3}) == 0;
    })) << "the picture is not where its display aspect puts it";

    void* store = w->GetGlobalStore();
    ASSERT_NE(store, nullptr);
    const Shape rising{"rising", {{0.0, 0.2}, {0.5, 0.45}, {1.02, 0.9}}};
    // Left sets where each step's segment starts, right where it ends.
    ASSERT_EQ(RunPumping(StrokeArgs(w->m_canvas, rising, "1")), 0);
    ASSERT_EQ(RunPumping(StrokeArgs(w->m_canvas, rising, "3")), 0);
    for (double x = 0.0; x < 1.0; x += 1.0 / 64)
        ASSERT_NEAR(tbGetCurrentPos(store, x), ShapeAt(rising, x), 0.02)
            << "the stroke did not set the curve where the pointer went, at phase " << x;
    const auto green = [](const Rgb& c) { return c.g > 200 && c.r < 100 && c.b < 100; };
    // Drawn where it is held (that is, within 0.02 of the pointer's path).
    for (double x = 0.05; x < 0.97; x += 0.05) {
        const double y = tbGetCurrentPos(store, x);
        ASSERT_TRUE(PumpUntil([&] { return ScreenShot(w->m_canvas).AnyAt(x, y, green); }, 5))
            << "no curve on screen at phase " << x << ", height " << y
            << (x < offX || x > 1 - offX ? " (bar)" : " (picture)");
    }
}
