// Performing: the output window on a second monitor, real key presses and
// the OSC remote control through the real window. Runs on a private X server
// with openbox (run_with_wm.sh --screen 1600x600); its 1600x600 screen is split into two
// 800x600 monitors through the output window's display source.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "AppTestSupport.h"
#include "PlaybackEngine.h"
#include "ScreenShot.h"
#include "Child.h"
#include "PlaybackTestSupport.h"
#include "app/BeatLight.h"
#include "app/StageControls.h"
#include "clips.h"
#include "display/Canvas.h"
#include "display/OutputWindow.h"
#include "kestrine.h"
#include "movira.h"
#include "UdpPorts.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"
#include <X11/extensions/Xfixes.h>

namespace {

// Runs a command to its end without handling any event meanwhile: what it
// sends waits in the queue, as it would for a busy GUI.
int RunBlocked(const std::vector<std::string>& argv) {
    testsupport::Child child(argv);
    EXPECT_TRUE(child.started());
    return child.wait();
}

const wxRect kFirst(0, 0, 800, 600);
const wxRect kSecond(800, 0, 800, 600);

class StageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        OutputWindow::SetDisplaySource([] { return std::vector<wxRect>{kFirst, kSecond}; });
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
        // Each window would listen on 9000: these tests pick their own port.
        GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, 0L);
    }
    void TearDown() override {
        OutputWindow::SetDisplaySource(nullptr);
        AppTest::TearDown();
    }

    // The main window, active (it has the keyboard) under the window manager.
    EditorWindow* MakeActiveWindow() {
        EditorWindow* w = MakeWindow();
        w->SetTitle("Tamber stage test");
        PumpABit();
        EXPECT_EQ(RunPumping({"/usr/bin/xdotool", "search", "--sync", "--name",
                              "^Tamber stage test$", "windowactivate", "--sync"}),
                  0);
        EXPECT_TRUE(PumpUntil([&] { return w->IsActive(); }));
        return w;
    }

    // Opens the output window as a performer does: the "o" key, pressed for
    // real with the canvas focused. Returns it once it is full screen; null
    // (a failure added) when it never comes.
    OutputWindow* OpenOutputWithKey(EditorWindow* w) {
        w->m_canvas->SetFocus();
        PumpABit();
        EXPECT_EQ(RunPumping({"/usr/bin/xdotool", "key", "o"}), 0);
        if (!PumpUntil([&] { return w->m_stage->Output() != nullptr; })) {
            ADD_FAILURE() << "the o key opened no output window";
            return nullptr;
        }
        OutputWindow* output = w->m_stage->Output();
        if (!PumpUntil([&] { return output->IsFullScreen(); })) {
            ADD_FAILURE() << "the output window is not full screen";
            return nullptr;
        }
        return output;
    }
};

// ---- keyboard --------------------------------------------------------------

// Catches Space not reaching the play toggle (or reaching it twice, through
// a focused button as well), and the slider left enabled while playing.
TEST_F(StageTest, SpacePlaysAndStops) {
    EditorWindow* w = MakeActiveWindow();
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }));
    EXPECT_FALSE(w->m_positionSlider->IsEnabled());
    // With the toggle itself focused a press must not toggle twice.
    w->m_playToggle->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsPlaying(); }));
    PumpABit(40);
    EXPECT_FALSE(w->Model().IsPlaying());
    EXPECT_TRUE(w->m_positionSlider->IsEnabled());
}

// Catches keys that fire while the user types into a number field.
TEST_F(StageTest, KeysDoNothingWhileANumberFieldHasTheFocus) {
    EditorWindow* w = MakeActiveWindow();
    w->m_beatCountSpin->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space", "b", "o"}), 0);
    // Then one tap outside the field: once it is seen, everything before it was.
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "b"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().Clock().lastTapTime != 0.0; }));
    EXPECT_FALSE(w->Model().IsPlaying());
    EXPECT_EQ(w->Model().Clock().tapCount, 0.0) << "a tap went through while typing";
    EXPECT_EQ(w->m_stage->Output(), nullptr);
}

// Clicks the first mouse button at a point of the screen, for real.
int ClickAt(const wxPoint& p) {
    return RunPumping(
        {"/usr/bin/xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

// Catches the keys dying after a click: on a number field's + (its value
// changes, the focus stays in its text), after which only a click on the tree
// gave them back; Esc in the field, and a click on the panel between the
// controls, must give them back too, while a click into the text keeps them
// away for typing.
TEST_F(StageTest, KeysComeBackAfterTheFieldsButtonsEscOrAClickOnThePanel) {
    EditorWindow* w = MakeActiveWindow();
    wxSpinCtrl* spin = w->m_beatCountSpin;
    const wxRect field = spin->GetScreenRect();
    const wxPoint text(field.x + field.width / 4, field.y + field.height / 2);
    const int before = spin->GetValue();
    // GTK draws - and + at the field's right end, + the last.
    ASSERT_EQ(ClickAt({field.GetRight() - field.height / 3, field.y + field.height / 2}), 0);
    ASSERT_TRUE(PumpUntil([&] { return spin->GetValue() != before; })) << "the + was not hit";
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }))
        << "Space did nothing after a click on the field's +";
    w->Model().Play(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsPlaying(); }));

    // Into the text (past its margin): typing; Esc leaves it.
    ASSERT_EQ(ClickAt(text), 0);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == spin; }));
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    PumpABit(20);
    EXPECT_FALSE(w->Model().IsPlaying()) << "Space played while the field had the typing";
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "Escape", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }))
        << "Esc did not give the keys back";
    w->Model().Play(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsPlaying(); }));

    // Into the text again, then on the panel beside the field.
    ASSERT_EQ(ClickAt(text), 0);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == spin; }));
    const wxRect panel = spin->GetParent()->GetScreenRect();
    ASSERT_EQ(ClickAt({panel.GetRight() - 2, panel.GetBottom() - 2}), 0);
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }))
        << "a click on the panel did not give the keys back";
}

// Catches taps timed when the GUI got to them: five presses 0.4 s apart
// arrive while the GUI thread is busy and are handled in one burst; their
// press times still give 150 beats per minute.
TEST_F(StageTest, TapKeyUsesThePressTime) {
    EditorWindow* w = MakeActiveWindow();
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunBlocked({"/usr/bin/xdotool", "key", "--delay", "400", "b", "b", "b", "b", "b"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_bpmText->GetValue() != "0.0"; }));
    double bpm = 0;
    ASSERT_TRUE(w->m_bpmText->GetValue().ToCDouble(&bpm)) << w->m_bpmText->GetValue().ToStdString();
    EXPECT_GT(bpm, 120.0);
    EXPECT_LT(bpm, 170.0);
}

// Catches a held key that taps at the keyboard's repeat rate.
TEST_F(StageTest, HeldTapKeyTapsOnce) {
    EditorWindow* w = MakeActiveWindow();
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "keydown", "b", "sleep", "1.5", "keyup", "b"}), 0);
    // Space after it: once it has played, every repeat before it was handled.
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }));
    EXPECT_NE(w->Model().Clock().lastTapTime, 0.0);
    EXPECT_EQ(w->Model().Clock().tapCount, 0.0);
    EXPECT_EQ(w->m_bpmText->GetValue(), "0.0");
}

// Catches an N key that does not reach the switch, a clip opened next that
// takes over before it is asked to, and a window that does not follow the
// switch (title, slider range, status): clips of other sizes and lengths,
// the key pressed for real while the first one plays.
TEST_F(StageTest, TheNKeySwitchesToTheClipOpenedNext) {
    const auto first = testsupport::makeClip(m_dir, "first", {64, 48, 40});
    const auto second = testsupport::makeClip(m_dir, "second", {80, 64, 30});
    EditorWindow* w = MakeActiveWindow();
    w->OpenVideo(first.wstring().c_str());
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "space"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_playToggle->GetValue(); }));
    // As File > Open Next... does with the file chosen.
    w->m_engine->OpenNext(second.wstring(), false);
    ASSERT_TRUE(PumpUntil([&] {
        return w->m_engine->Next() == PlaybackEngine::NextState::Open &&
               w->GetStatusBar()->GetStatusText(0).Contains("second.avi");
    }));
    PumpABit(20);
    EXPECT_EQ(w->Model().VideoPath(), first.wstring());
    EXPECT_TRUE(w->GetTitle().EndsWith(" - first.avi")) << w->GetTitle();

    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "n"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().VideoPath() == second.wstring(); }));
    PumpABit(5);
    EXPECT_TRUE(w->GetTitle().EndsWith(" - second.avi")) << w->GetTitle();
    EXPECT_EQ(w->m_positionSlider->GetMax(), 29);
    EXPECT_EQ(qlGetWidth(w->GetVideoHandle()), 80u);
    EXPECT_TRUE(w->m_playToggle->GetValue());
    EXPECT_FALSE(w->GetStatusBar()->GetStatusText(0).Contains("Next:"));
}

// ---- cues on the beat --------------------------------------------------------

// Catches digit keys that recall no cue (or the wrong one), Shift+digit not
// telling a keyframe from a cue, and cues that do not wait for the beat
// when "Quantize:" says Beat, or wait past it.
TEST_F(StageTest, DigitKeysRecallCuesOnTheBeatShiftedOnesKeyframes) {
    EditorWindow* w = MakeActiveWindow();
    FakeClocks clocks;
    OpenForTicking(w, HundredFrameClip(m_dir));
    void* global = w->Model().GetGlobalStore();
    void* media = w->Model().GetMediaStore();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(media, nullptr);
    for (const auto& [name, end] : {std::pair{L"one", 0.2}, {L"two", 0.4}}) {
        tbGetCurrentSeqData(global)->steps[0].endPos = end;
        ASSERT_TRUE(tbSaveSequence(global, name));
    }
    wchar_t second[50];
    ASSERT_TRUE(tbGetSequenceName(global, 1, second, 50));
    ASSERT_TRUE(tbLoadSequence(global, second));
    const double secondEnd = tbGetCurrentSeqData(global)->steps[0].endPos;
    tbGetCurrentSeqData(global)->steps[0].endPos = 0.0;
    ASSERT_TRUE(tbAddKeyFrame(media, L"half", 0.5));
    const auto end = [&] { return tbGetCurrentSeqData(global)->steps[0].endPos; };

    // 120 beats a minute from 100 s; a quarter of a beat in.
    clocks.SetClipTime(100.125);
    w->Model().SetBpm(120.0, 100.0);
    wxChoice* quantize = w->m_stage->QuantizeChoice();
    ASSERT_NE(quantize, nullptr);
    quantize->SetSelection(1);
    Click(quantize, wxEVT_CHOICE);
    w->m_canvas->SetFocus();
    PumpABit();

    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "2", "shift+1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Inputs().Pending() == 2; }));
    Tick(w);
    EXPECT_EQ(end(), 0.0) << "the cue came before the beat";
    EXPECT_EQ(w->Model().Frame(), 0);
    clocks.SetClipTime(100.5);
    Tick(w);
    EXPECT_EQ(end(), secondEnd) << "key 2 recalled no second cue on the beat";
    EXPECT_EQ(w->Model().Frame(), 50) << "Shift+1 jumped to no first keyframe";

    // Off: at once.
    quantize->SetSelection(0);
    Click(quantize, wxEVT_CHOICE);
    w->m_canvas->SetFocus();
    PumpABit();
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return end() != secondEnd; }));
    EXPECT_EQ(w->m_stage->Inputs().Pending(), 0u);
}

// Catches a beat light that does not light on the beat, lights in the same
// colour on the bar's first beat as on the others, or stays lit between
// beats; read back from the screen, pixel by pixel.
TEST_F(StageTest, TheBeatLightFlashesOnTheBeatAndAccentsTheBar) {
    EditorWindow* w = MakeActiveWindow();
    FakeClocks clocks;
    OpenForTicking(w, HundredFrameClip(m_dir));
    BeatLight* light = w->m_stage->Light();
    ASSERT_NE(light, nullptr);
    w->Model().SetBeatCount(4);
    w->Model().SetBpm(120.0, 100.0);
    const struct {
        double t;
        wxColour colour;
        const char* what;
    } cases[] = {
        {100.05, BeatLight::Bar(), "the bar's first beat"},
        {100.3, BeatLight::Dark(), "between beats"},
        {100.55, BeatLight::Beat(), "the second beat"},
        {101.55, BeatLight::Beat(), "the fourth beat"},
        {102.02, BeatLight::Bar(), "the next bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clocks.SetClipTime(c.t);
        Tick(w);
        const auto all = [&] {
            const ScreenShot shot(light);
            if (shot.pixels.empty()) return false;
            for (const Rgb& p : shot.pixels)
                if (p.r != c.colour.Red() || p.g != c.colour.Green() || p.b != c.colour.Blue())
                    return false;
            return true;
        };
        EXPECT_TRUE(PumpUntil(all)) << "the light is not wholly " << c.colour.GetAsString();
    }
}

// ---- output window -------------------------------------------------------

// Reads back what the output window shows, top row first, R, G, B.
Picture ReadOutput(OutputWindow* output) {
    EXPECT_TRUE(output->View()->Redraw());
    int width = 0, height = 0;
    output->View()->GetClientSize(&width, &height);
    return ReadBackBuffer(width, height);
}

// Where an image of imageWidth x imageHeight shows in p when fitted whole
// and centred.
struct Fitted {
    double scale, x0, y0, w, h;
};

Fitted FitWhole(const Picture& p, int imageWidth, int imageHeight) {
    Fitted f{};
    f.scale = std::min(static_cast<double>(p.width) / imageWidth,
                       static_cast<double>(p.height) / imageHeight);
    f.w = imageWidth * f.scale;
    f.h = imageHeight * f.scale;
    f.x0 = (p.width - f.w) / 2;
    f.y0 = (p.height - f.h) / 2;
    return f;
}

// Every fourth pixel in each direction against frame 0 of the test clips
// fitted whole and centred, black bars around it. Pixels next to an edge are
// left out (filtering blurs them).
void ExpectFitted(const Picture& p, int imageWidth, int imageHeight) {
    const auto [scale, x0, y0, w, h] = FitWhole(p, imageWidth, imageHeight);
    const double margin = std::max(3.0, 2.0 * scale);
    int bad = 0;
    int barPixels = 0;
    for (int y = 1; y < p.height; y += 4)
        for (int x = 1; x < p.width; x += 4) {
            const double px = x + 0.5 - x0;
            const double py = y + 0.5 - y0;
            if (std::abs(px) < margin || std::abs(py) < margin || std::abs(px - w) < margin ||
                std::abs(py - h) < margin)
                continue;
            const bool inside = px > 0 && py > 0 && px < w && py < h;
            int er = 0, eg = 0, eb = 0;
            if (inside)
                testsupport::rampColour(px / w, py / h, er, eg, eb);
            else
                ++barPixels;
            const uint8_t* c = p.At(x, y);
            if (std::abs(c[0] - er) > 12 || std::abs(c[1] - eg) > 12 || std::abs(c[2] - eb) > 12) {
                if (++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(c[0]) << ","
                                  << int(c[1]) << "," << int(c[2]) << " want " << er << "," << eg
                                  << "," << eb << (inside ? " (picture)" : " (bar)");
            }
        }
    EXPECT_EQ(bad, 0);
    if (std::abs(w - p.width) > 2 || std::abs(h - p.height) > 2) {
        EXPECT_GT(barPixels, 0) << "no bars checked";
    }
}

// The frame number a picture shows: the clips' 4 x 4 cells sampled at their
// centres inside the fitted image.
int FrameShown(const Picture& p, int imageWidth, int imageHeight) {
    const auto [scale, x0, y0, w, h] = FitWhole(p, imageWidth, imageHeight);
    int n = 0;
    for (int k = 0; k < 16; ++k) {
        const int x = static_cast<int>(x0 + (k % 4 + 0.5) * w / 4);
        const int y = static_cast<int>(y0 + (k / 4 + 0.5) * h / 4);
        const uint8_t* c = p.At(x, y);
        if (c[0] > 200 && c[1] > 200 && c[2] > 200) n |= 1 << k;
    }
    return n;
}

// Catches an output that is not on the second monitor, not full screen,
// shows the overlay or a cut picture, or lags the canvas by a frame: a wide
// clip gets bars above and below, then a tall clip bars left and right, and
// a frame the clock shows reaches the output at once.
TEST_F(StageTest, OutputWindowShowsTheCanvasPictureWholeOnTheSecondMonitor) {
    const auto wide = testsupport::makeClip(m_dir, "wide", {320, 100, 12});
    const auto tall = testsupport::makeClip(m_dir, "tall", {90, 200, 12});
    EditorWindow* w = MakeActiveWindow();
    const wxRect mainBefore = w->GetScreenRect();
    w->OpenVideo(wide.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);

    OutputWindow* output = OpenOutputWithKey(w);
    ASSERT_NE(output, nullptr);
    PumpABit();
    EXPECT_EQ(output->FullScreenDisplay(), 1);
    EXPECT_EQ(GetTestApp().GetConfig()->ReadLong(OutputWindow::kDisplayKey, -1), 1);
    // The whole of frame 0, letter-boxed, with no curve drawn over it.
    ExpectFitted(ReadOutput(output), 320, 100);

    // The clock shows frame 5 on the canvas: the same bytes reach the output.
    w->Model().SetFrame(5);
    ASSERT_TRUE(PumpUntil([&] { return FrameShown(ReadOutput(output), 320, 100) == 5; }));

    // A tall clip: bars left and right.
    w->OpenVideo(tall.wstring().c_str());
    ASSERT_TRUE(PumpUntil([&] { return FrameShown(ReadOutput(output), 90, 200) == 0; }));
    ExpectFitted(ReadOutput(output), 90, 200);

    // Closing it leaves the main window where and as it was.
    output->Close();
    ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() == nullptr; }));
    EXPECT_EQ(w->GetScreenRect(), mainBefore);
    EXPECT_TRUE(w->IsShown());
    EXPECT_FALSE(w->IsFullScreen());
}

// The largest difference of a channel between a screen shot and a picture
// in the bitmap layout (bottom row first, B, G, R) placed 1:1 with its top
// left corner at (left, top), and how many pixels differ by more than
// tolerance.
struct Difference {
    int largest = 0;
    int beyond = 0;
};
Difference DifferenceFrom(const ScreenShot& shot, int left, int top,
                          const std::vector<unsigned char>& bitmap, int width, int height,
                          int tolerance) {
    Difference d;
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* b = &bitmap[(height - 1 - y) * row + static_cast<size_t>(x) * 3];
            const Rgb& c = shot.pixels.at(static_cast<size_t>(top + y) * shot.width + left + x);
            const int most =
                std::max({std::abs(c.r - b[2]), std::abs(c.g - b[1]), std::abs(c.b - b[0])});
            d.largest = std::max(d.largest, most);
            d.beyond += most > tolerance;
        }
    return d;
}

// Catches a HAP frame drawn from its texture wrongly (rows upside down, HAP
// Q's scaled YCoCg turned into the wrong colours, a stale frame) or not
// from its texture at all: a HAP Q clip moved to a frame other than 0, read
// back from the X server. The canvas scales it under the sequence overlay:
// it must show what it shows for the decoded bitmap of the same frame,
// within the filtering of the texture's blocks (scaled YCoCg filtered
// before it is turned into RGB: up to 3 seen). The output, full screen,
// shows it 1:1: every pixel is the decoded frame's, within the rounding in
// which S3TC decoders may differ (Mesa widens 5 and 6-bit colours by
// repeating bits, FFmpeg rounds: up to 2 seen).
TEST_F(StageTest, HapQFramesAreDrawnFromTheirTextureOnCanvasAndOutput) {
    const auto clip = testsupport::makeClip(m_dir, "hap_q",
                                            {800, 600, 8, 25, 1, "mov", "-c:v hap -format hap_q"});
    EditorWindow* w = MakeActiveWindow();
    w->OpenVideo(clip.wstring().c_str());
    void* const video = w->GetVideoHandle();
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetCompactKind(video), unsigned{QL_TEXTURE_DXT5_YCOCG});
    std::vector<unsigned char> decoded(qlGetFrameByteSize(video));

    w->Model().SetFrame(5);
    ASSERT_TRUE(PumpUntil([&] { return ScreenShot(w->m_canvas).FrameNumber(800, 600) == 5; }));
    PumpABit();
    ASSERT_TRUE(CompactTexture::IsSupported()) << "this GL has no S3TC textures";
    EXPECT_TRUE(Canvas::s_showsTexture);
    const ScreenShot fromTexture(w->m_canvas);
    ASSERT_EQ(qlCopyFrame(video, 5, decoded.data()), 1);
    w->m_canvas->ShowFrame(800, 600, decoded.data(), decoded.size());
    PumpABit();
    const ScreenShot fromBitmap(w->m_canvas);
    ASSERT_EQ(fromTexture.pixels.size(), fromBitmap.pixels.size());
    int largest = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < fromTexture.pixels.size(); ++i) {
        const Rgb& a = fromTexture.pixels[i];
        const Rgb& b = fromBitmap.pixels[i];
        const int most = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        largest = std::max(largest, most);
        beyond += most > 4;
    }
    EXPECT_EQ(beyond, 0u) << "largest difference " << largest;

    OutputWindow* output = OpenOutputWithKey(w);
    ASSERT_NE(output, nullptr);
    w->Model().SetFrame(6);
    ASSERT_TRUE(PumpUntil([&] { return ScreenShot(output->View()).FrameNumber(800, 600) == 6; }));
    PumpABit();
    const ScreenShot shown(output->View());
    double x = 0, y = 0, fw = 0, fh = 0;
    OutputView::Fit(800, 600, shown.width, shown.height, x, y, fw, fh);
    ASSERT_EQ(fw, 800.0) << "not shown 1:1";
    ASSERT_EQ(fh, 800.0 * 600 / 800);
    ASSERT_EQ(qlCopyFrame(video, 6, decoded.data()), 1);
    const Difference atOutput = DifferenceFrom(
        shown, static_cast<int>(x), shown.height - static_cast<int>(y + fh), decoded, 800, 600, 2);
    EXPECT_EQ(atOutput.beyond, 0) << "largest difference " << atOutput.largest;
}

// The box of a screen shot's pixels that are not black (the clips' pictures
// hold green 40 everywhere): where the picture shows, in pixels.
struct Shown {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

Shown PictureBox(const ScreenShot& shot) {
    Shown box{shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Rgb& c = shot.pixels[static_cast<size_t>(y) * shot.width + x];
            if (c.r < 20 && c.g < 20 && c.b < 20) continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}

// The frame number of a clip's picture read from its cells inside the box.
int FrameInBox(const ScreenShot& shot) {
    const Shown box = PictureBox(shot);
    if (box.Width() <= 0 || box.Height() <= 0) return -1;
    int n = 0;
    for (int k = 0; k < 16; ++k) {
        const int x = static_cast<int>(box.x0 + (k % 4 + 0.5) * box.Width() / 4);
        const int y = static_cast<int>(box.y0 + (k / 4 + 0.5) * box.Height() / 4);
        const Rgb& c = shot.pixels[static_cast<size_t>(y) * shot.width + x];
        if (c.r > 200 && c.g > 200 && c.b > 200) n |= 1 << k;
    }
    return n;
}

// The picture of a clip shown at displayWidth x height, whole and centred,
// as the X server shows it: its box within two pixels of the fitted one,
// the frame number read from its cells, and the ramp at the cells' corners
// where it is shown (a squeezed picture puts them elsewhere).
void ExpectShownAt(const ScreenShot& shot, double displayWidth, int height, int frame) {
    ASSERT_FALSE(shot.pixels.empty());
    const double scale =
        std::min(shot.width / displayWidth, static_cast<double>(shot.height) / height);
    const double w = displayWidth * scale;
    const double h = height * scale;
    const Shown box = PictureBox(shot);
    EXPECT_NEAR(box.Width(), w, 2.0) << "shown " << box.Width() << " x " << box.Height();
    EXPECT_NEAR(box.Height(), h, 2.0) << "shown " << box.Width() << " x " << box.Height();
    EXPECT_NEAR(box.x0, (shot.width - w) / 2, 2.0);
    EXPECT_NEAR(box.y0, (shot.height - h) / 2, 2.0);
    EXPECT_EQ(FrameInBox(shot), frame);
    // The ramp under the dark cells, a quarter into each.
    for (int k = 0; k < 16; ++k) {
        if (frame & (1 << k)) continue;
        const double u = (k % 4 + 0.25) / 4;
        const double v = (k / 4 + 0.25) / 4;
        const Rgb& got = shot.pixels[static_cast<size_t>(box.y0 + v * box.Height()) * shot.width +
                                     static_cast<size_t>(box.x0 + u * box.Width())];
        int r = 0, g = 0, b = 0;
        testsupport::rampColour(u, v, r, g, b);
        EXPECT_NEAR(got.r, r, 12) << "cell " << k;
        EXPECT_NEAR(got.g, g, 12) << "cell " << k;
        EXPECT_NEAR(got.b, b, 12) << "cell " << k;
    }
}

// Catches an anamorphic or DV clip shown squeezed (at its stored shape) on
// the canvas or in the output window, the output window opened on a later
// frame at the stored shape, and a clip of square pixels after one of
// other pixels still widened: each clip's picture as the X server shows
// it has its display shape.
TEST_F(StageTest, PicturesShowAtTheirDisplayAspect) {
    BlockGlobalStore();  // no overlay over the picture
    struct Case {
        const char* name;
        int w, h;
        const char* sar;
        double displayWidth;
    };
    const Case cases[] = {
        {"sar43", 96, 72, "4/3", 128},      // 16:9 stored 4:3
        {"sar1615", 90, 72, "16/15", 96},   // PAL DV 4:3
        {"sar6445", 90, 72, "64/45", 128},  // PAL DV 16:9
        {"square", 96, 72, "1/1", 96},
    };
    EditorWindow* w = MakeActiveWindow();
    ResizeAndSettle(w, wxSize(1000, 560));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClipSpec spec{c.w, c.h, 8};
        spec.codecArgs = std::string("-vf setsar=") + c.sar + " -c:v rawvideo -pix_fmt bgr24";
        const auto clip = testsupport::makeClip(m_dir, c.name, spec);
        w->OpenVideo(clip.wstring().c_str());
        ASSERT_NE(w->GetVideoHandle(), nullptr);
        w->Model().SetFrame(3);
        ASSERT_TRUE(PumpUntil([&] { return FrameInBox(ScreenShot(w->m_canvas)) == 3; }));
        PumpABit();
        ExpectShownAt(ScreenShot(w->m_canvas), c.displayWidth, c.h, 3);

        // Opened on frame 3: its first picture is the one the canvas shows.
        w->m_stage->ToggleOutputWindow();
        OutputWindow* output = w->m_stage->Output();
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
        ASSERT_TRUE(PumpUntil([&] { return FrameInBox(ScreenShot(output->View())) == 3; }));
        PumpABit();
        ExpectShownAt(ScreenShot(output->View()), c.displayWidth, c.h, 3);
        // The frames the clock shows after it, as the canvas hands them on.
        w->Model().SetFrame(5);
        ASSERT_TRUE(PumpUntil([&] { return FrameInBox(ScreenShot(output->View())) == 5; }));
        PumpABit();
        ExpectShownAt(ScreenShot(output->View()), c.displayWidth, c.h, 5);
        // Closed, so the next clip's canvas is not covered.
        w->m_stage->ToggleOutputWindow();
        ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() == nullptr; }));
        PumpABit();
    }
}

// Catches a phone clip (stored sideways, its display matrix a quarter
// turn) shown in the output window as stored: sideways, at the stored
// shape, or turned the wrong way, when the window is opened with the "o"
// key on a frame other than 0, and for the frames after it. The X server
// shows it upright: a tall picture whole between bars, its frame number
// and ramp where they belong.
TEST_F(StageTest, PhoneClipShowsUprightInTheOutputWindow) {
    BlockGlobalStore();         // no overlay over the canvas
    constexpr int kWidth = 72;  // upright
    constexpr int kHeight = 120;
    testsupport::ClipSpec spec{kWidth, kHeight, 12};
    spec.container = "mp4";
    spec.codecArgs = "-c:v libx264 -pix_fmt yuv420p";
    const auto clip = testsupport::makePhoneClip(m_dir, "phone", spec);
    EditorWindow* w = MakeActiveWindow();
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    w->Model().SetFrame(6);
    EXPECT_TRUE(PumpUntil([&] { return FrameInBox(ScreenShot(w->m_canvas)) == 6; }))
        << "the canvas does not show frame 6 upright";

    OutputWindow* output = OpenOutputWithKey(w);
    ASSERT_NE(output, nullptr);
    // Each frame waited for, then ExpectShownAt says what shows instead.
    for (const int frame : {6, 9}) {
        SCOPED_TRACE(frame);
        w->Model().SetFrame(frame);
        PumpUntil([&] { return FrameInBox(ScreenShot(output->View())) == frame; });
        PumpABit();
        ExpectShownAt(ScreenShot(output->View()), kWidth, kHeight, frame);
    }
}

// Catches an output window that opens on another frame than the one the
// canvas shows (frame 0, the video's own, while frames come decoded ahead)
// when the clock was moved there by the slider's keys, a keyframe jump or
// /tamber/position: opened with the key O, pressed for real, its picture as
// the X server shows it carries the canvas's frame.
TEST_F(StageTest, OutputWindowOpensOnTheFrameTheCanvasShows) {
    BlockGlobalStore();  // no overlay over the picture
    const int port = testsupport::freeUdpPort();
    GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, static_cast<long>(port));
    const std::string p = std::to_string(port);
    const auto clip = testsupport::makeClip(m_dir, "frames", {160, 120, 12});
    EditorWindow* w = MakeActiveWindow();
    ASSERT_EQ(w->m_stage->RemotePort(), port);
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    ASSERT_TRUE(tbAddKeyFrame(w->Model().MediaStoreIfOpen(), L"nine", 0.75));

    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> input;  // xdotool or oscsend runs
        int frame;
    };
    const wxRect slider = w->m_positionSlider->GetScreenRect();
    const Case cases[] = {
        {"the slider's keys",
         {{"/usr/bin/xdotool", "mousemove", std::to_string(slider.x + slider.width / 2),
           std::to_string(slider.y + slider.height / 2), "click", "1", "key", "End"}},
         11},
        {"a keyframe jump",
         {{"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/keyframe", "s", "nine"}},
         9},
        {"/tamber/position",
         {{"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/position", "f", "0.6364"}},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& run : c.input) ASSERT_EQ(RunPumping(run), 0);
        ASSERT_TRUE(
            PumpUntil([&] { return ScreenShot(w->m_canvas).FrameNumber(160, 120) == c.frame; }))
            << "the canvas did not come to frame " << c.frame;
        ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "o"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() != nullptr; }));
        OutputWindow* output = w->m_stage->Output();
        ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
        // Stopped: no frame comes after the one it opened with.
        EXPECT_TRUE(PumpUntil([&] { return FrameInBox(ScreenShot(output->View())) == c.frame; }, 5))
            << "the output shows frame " << FrameInBox(ScreenShot(output->View()));
        w->m_stage->ToggleOutputWindow();
        ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() == nullptr; }));
        // The keys go to the main window again (the open video renamed it).
        w->SetTitle("Tamber stage test");
        PumpABit();
        ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "search", "--sync", "--name",
                              "^Tamber stage test$", "windowactivate", "--sync"}),
                  0);
        ASSERT_TRUE(PumpUntil([&] { return w->IsActive(); }));
    }
}

// Catches a pointer left over the picture while performing, full screen that
// F11, a double click or Esc do not switch, and a remembered monitor that is
// not used at the next opening.
TEST_F(StageTest, FullScreenKeysPointerAndRememberedMonitor) {
    EditorWindow* w = MakeActiveWindow();
    GetTestApp().GetConfig()->Write(OutputWindow::kDisplayKey, 0L);
    OutputWindow* output = OpenOutputWithKey(w);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->FullScreenDisplay(), 0);

    // The pointer over the full-screen output is invisible.
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "mousemove", "400", "300"}), 0);
    PumpABit();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    bool blank = false;
    PumpUntil([&] {
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        blank = true;
        for (int i = 0; image && i < image->width * image->height; ++i)
            if (image->pixels[i] >> 24) blank = false;
        if (image) XFree(image);
        return blank;
    });
    EXPECT_TRUE(blank) << "the pointer is visible over the full-screen output";

    // Esc leaves full screen (the output has the keyboard now).
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !output->IsFullScreen(); }));
    // F11 goes back, a double click leaves again.
    ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "key", "F11"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
    // (On a loaded machine the second click can come later than the
    // toolkit's double-click time, and the pair is two single clicks: the
    // pair is given again then.)
    bool left = false;
    for (int attempt = 0; attempt < 3 && !left; ++attempt) {
        ASSERT_EQ(RunPumping({"/usr/bin/xdotool", "mousemove", "400", "300", "click", "--repeat",
                              "2", "--delay", "40", "1"}),
                  0);
        left = PumpUntil([&] { return !output->IsFullScreen(); }, 5.0);
    }
    ASSERT_TRUE(left) << "a double click did not leave full screen";
    // The pointer shows again over the plain window.
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    ASSERT_NE(image, nullptr);
    bool visible = false;
    for (int i = 0; i < image->width * image->height; ++i)
        if (image->pixels[i] >> 24) visible = true;
    XFree(image);
    XCloseDisplay(display);
    EXPECT_TRUE(visible);
}

// Catches a full-screen output left on a monitor that was unplugged: it
// comes back to the first monitor as a plain window.
TEST_F(StageTest, UnpluggedMonitorBringsTheOutputBack) {
    EditorWindow* w = MakeWindow();
    w->m_stage->ToggleOutputWindow();
    OutputWindow* output = w->m_stage->Output();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
    ASSERT_EQ(output->FullScreenDisplay(), 1);

    const wxRect first = kFirst;
    OutputWindow::SetDisplaySource([first] { return std::vector<wxRect>{first}; });
    wxDisplayChangedEvent changed;
    output->ProcessWindowEvent(changed);
    ASSERT_TRUE(PumpUntil([&] {
        return !output->IsFullScreen() && first.Contains(output->GetScreenRect());
    })) << output->GetScreenRect().x;
}

// Catches the wrong monitor chosen at opening, and letter-boxing arithmetic
// that cuts or stretches.
TEST(OutputWindowRules, DisplayChoiceAndFit) {
    struct Choice {
        int remembered, count, expected;
    };
    for (const Choice& c : {Choice{-1, 1, -1}, Choice{0, 1, -1}, Choice{-1, 2, 1}, Choice{0, 2, 0},
                            Choice{1, 2, 1}, Choice{5, 3, 1}, Choice{2, 3, 2}})
        EXPECT_EQ(OutputWindow::ChooseDisplay(c.remembered, c.count), c.expected)
            << c.remembered << " of " << c.count;
    struct Fit {
        int iw, ih, cw, ch;
        double x, y, w, h;
    };
    for (const Fit& f :
         {Fit{320, 100, 800, 600, 0, 175, 800, 250}, Fit{90, 200, 800, 600, 265, 0, 270, 600},
          Fit{800, 600, 800, 600, 0, 0, 800, 600}, Fit{100, 100, 300, 200, 50, 0, 200, 200}}) {
        double x, y, w, h;
        OutputView::Fit(f.iw, f.ih, f.cw, f.ch, x, y, w, h);
        EXPECT_DOUBLE_EQ(x, f.x);
        EXPECT_DOUBLE_EQ(y, f.y);
        EXPECT_DOUBLE_EQ(w, f.w);
        EXPECT_DOUBLE_EQ(h, f.h);
    }
}

// ---- remote control through the window ------------------------------------

// Catches remote commands that do not reach the window's controls the way a
// click does (play disables the slider), a tempo that is not set as tapped,
// and commands that are lost on their way to the GUI thread.
TEST_F(StageTest, OscMessagesDriveTheWindow) {
    const int port = testsupport::freeUdpPort();
    GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, static_cast<long>(port));
    EditorWindow* w = MakeWindow();
    ASSERT_EQ(w->m_stage->RemotePort(), port);
    const std::string p = std::to_string(port);
    ASSERT_EQ(RunPumping({"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/beatcount", "i", "33"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_beatCountSpin->GetValue() == 33; }));
    ASSERT_EQ(RunPumping({"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/play", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_playToggle->GetValue(); }));
    EXPECT_FALSE(w->m_positionSlider->IsEnabled());
    ASSERT_EQ(RunPumping({"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/bpm", "f", "120"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_bpmText->GetValue() == "120.00"; }));
    EXPECT_DOUBLE_EQ(w->Model().Clock().beatPeriod, 0.5);
    // Refused: nothing changes.
    ASSERT_EQ(RunPumping({"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/beatcount", "i", "500"}), 0);
    ASSERT_EQ(RunPumping({"/usr/bin/oscsend", "127.0.0.1", p, "/tamber/play", "i", "0"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w->m_playToggle->GetValue(); }));
    EXPECT_EQ(w->m_beatCountSpin->GetValue(), 33);
    EXPECT_TRUE(w->m_positionSlider->IsEnabled());
}

// Catches the window's own commands (output, full screen, range marks, loop)
// not reaching its controls as a click or key does: a switch that does not
// switch, a value that switches instead of setting, a range mark taken while
// the buttons are locked by playing.
TEST_F(StageTest, OscCommandsOfTheWindowReachItsControls) {
    const int port = testsupport::freeUdpPort();
    GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, static_cast<long>(port));
    EditorWindow* w = MakeWindow();
    ASSERT_EQ(w->m_stage->RemotePort(), port);
    auto send = [&](std::vector<std::string> message) {
        std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", std::to_string(port)};
        argv.insert(argv.end(), message.begin(), message.end());
        return RunPumping(argv);
    };
    ASSERT_EQ(send({"/tamber/loop", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_loopCheck->GetValue(); }));
    EXPECT_TRUE(w->Model().Options().loop) << "the drag editing reads the model";
    ASSERT_EQ(send({"/tamber/loop", "f", "0"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w->m_loopCheck->GetValue(); }));
    EXPECT_FALSE(w->Model().Options().loop);

    // "}" then "{" at the slider's value, as the buttons do.
    w->Model().SetFrame(50);
    w->Model().MarkRangeEnd();
    w->Model().SetFrame(10);
    w->Model().MarkRangeStart();
    w->Model().SetFrame(70);
    ASSERT_EQ(send({"/tamber/rangeend"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().RangeEnd() == 70; }));
    EXPECT_EQ(w->Model().RangeStart(), 10);
    EXPECT_EQ(w->m_positionSlider->GetSelEnd(), 70) << "the slider shows the model's range";
    w->Model().SetFrame(20);
    ASSERT_EQ(send({"/tamber/rangestart", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().RangeStart() == 20; }));
    // While playing the buttons are locked, and so is the command; the
    // beat count after it shows it has been handled.
    ASSERT_EQ(send({"/tamber/play", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_playToggle->GetValue(); }));
    ASSERT_EQ(send({"/tamber/rangestart"}), 0);
    ASSERT_EQ(send({"/tamber/beatcount", "i", "9"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_beatCountSpin->GetValue() == 9; }));
    EXPECT_EQ(w->Model().RangeStart(), 20);
    EXPECT_EQ(w->Model().RangeEnd(), 70);

    // The output opens (full screen on the second monitor) and stays open
    // when told open again; full screen is set, not switched, by a value.
    ASSERT_EQ(send({"/tamber/output", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() != nullptr; }));
    OutputWindow* output = w->m_stage->Output();
    ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
    ASSERT_EQ(send({"/tamber/fullscreen", "i", "0"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !output->IsFullScreen(); }));
    ASSERT_EQ(send({"/tamber/fullscreen", "i", "0"}), 0);
    ASSERT_EQ(send({"/tamber/output", "f", "1"}), 0);
    ASSERT_EQ(send({"/tamber/beatcount", "i", "10"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_beatCountSpin->GetValue() == 10; }));
    EXPECT_EQ(w->m_stage->Output(), output);
    EXPECT_FALSE(output->IsOutputFullScreen());
    ASSERT_EQ(send({"/tamber/fullscreen"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return output->IsFullScreen(); }));
    // Without an argument it switches: closed.
    ASSERT_EQ(send({"/tamber/output"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_stage->Output() == nullptr; }));
}

// Catches a port in use that stops the program or steals the port: the
// second window runs without remote control.
TEST_F(StageTest, PortInUseLeavesTheWindowWithoutRemote) {
    const testsupport::BusyUdpPort busy;
    ASSERT_NE(busy.port(), 0);
    GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, static_cast<long>(busy.port()));
    EditorWindow* w = MakeWindow();
    EXPECT_EQ(w->m_stage->RemotePort(), 0);
    EXPECT_TRUE(w->IsShown());
}

}  // namespace
