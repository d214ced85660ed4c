// The window shows the performance model and sends it actions: real clicks
// (xdotool under a window manager) on the controls change the model, and a
// remote-control command changes the model and, through it, the controls.
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include "AppTestSupport.h"
#include "PositionSlider.h"
#include "UdpPorts.h"
#include "app/StageControls.h"

namespace {

// How often the model told the view each kind of change.
class Counter : public PerformanceListener {
public:
    int playing = 0;
    int options = 0;
    int stream = 0;
    int beats = 0;
    void PlayingChanged(bool) override { ++playing; }
    void EditOptionsChanged(const EditOptions&) override { ++options; }
    void StreamChanged(bool, int) override { ++stream; }
    void BeatCountChanged(int) override { ++beats; }
};

// A real click in the middle of control.
bool ClickOn(wxWindow* control) {
    const wxRect box = control->GetScreenRect();
    return RunPumping({XDOTOOL, "mousemove", std::to_string(box.x + box.width / 2),
                       std::to_string(box.y + box.height / 2), "click", "1"}) == 0;
}

}  // namespace

class ModelViewTest : public AppTest {};

// Catches a control whose click never reaches the model (or reaches it
// twice: one click, one change), a view that does not follow the model's
// change (">" down must lock the position controls), a slider whose moves
// the model never hears, and range marks kept in the slider rather than in
// the model.
TEST_F(ModelViewTest, RealClicksChangeTheModel) {
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    w->Raise();
    PumpABit();
    Counter told;
    w->Model().AddListener(&told);

    ASSERT_TRUE(ClickOn(w->m_loopCheck));
    ASSERT_TRUE(PumpUntil([&] { return w->Model().Options().loop; }, 10))
        << "the click on \"Loop:\" did not reach the model";
    EXPECT_EQ(told.options, 1);
    ASSERT_TRUE(ClickOn(w->m_loopCheck));
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().Options().loop; }, 10));
    EXPECT_EQ(told.options, 2);

    ASSERT_TRUE(ClickOn(w->m_playToggle));
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); }, 10));
    EXPECT_EQ(told.playing, 1);
    EXPECT_FALSE(w->m_positionSlider->IsEnabled()) << "the view did not follow the model";
    ASSERT_TRUE(ClickOn(w->m_playToggle));
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsPlaying(); }, 10));
    EXPECT_TRUE(w->m_positionSlider->IsEnabled());

    // A click on the slider's track moves the knob there, and the model's frame.
    auto* slider = static_cast<PositionSlider*>(w->m_positionSlider);
    const wxRect track = slider->GetScreenRect();
    ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(track.x + slider->XOfValue(75)),
                          std::to_string(track.y + track.height / 2), "click", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().Frame() != 0; }, 10))
        << "the click on the slider did not move the model";
    EXPECT_NEAR(w->Model().Frame(), 75, 2);
    EXPECT_EQ(slider->GetValue(), w->Model().Frame());

    w->Model().SetFrame(40);
    ASSERT_TRUE(ClickOn(w->m_rangeEndButton));
    ASSERT_TRUE(PumpUntil([&] { return w->Model().RangeEnd() == 40; }, 10))
        << "the click on \"}\" did not mark the model's range";
    EXPECT_EQ(w->Model().RangeStart(), 0);
    EXPECT_EQ(w->m_positionSlider->GetSelEnd(), 40);

    ASSERT_TRUE(ClickOn(w->m_streamCheck));
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsStreaming(); }, 10));
    EXPECT_FALSE(w->m_portSpin->IsEnabled());
    ASSERT_TRUE(ClickOn(w->m_streamCheck));
    ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsStreaming(); }, 10));
    EXPECT_EQ(told.stream, 2);
    w->Model().RemoveListener(&told);
}

// Catches a remote command that changes the model but not what the window
// shows (the widget must show the model's value), a port taken without its
// stream, and a widget update that sends the action again (one command,
// one change).
TEST_F(ModelViewTest, RemoteCommandsChangeTheControlsThroughTheModel) {
    const int port = testsupport::freeUdpPort();
    GetTestApp().GetConfig()->Write(StageControls::kOscPortKey, static_cast<long>(port));
    EditorWindow* w = MakeWindow();
    ASSERT_EQ(w->m_stage->RemotePort(), port);
    Counter told;
    w->Model().AddListener(&told);
    const auto send = [&](std::vector<std::string> message) {
        std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", std::to_string(port)};
        argv.insert(argv.end(), message.begin(), message.end());
        return RunPumping(argv);
    };

    ASSERT_EQ(send({"/tamber/loop", "i", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_loopCheck->GetValue(); }));
    EXPECT_TRUE(w->Model().Options().loop);
    ASSERT_EQ(send({"/tamber/beatcount", "i", "12"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_beatCountSpin->GetValue() == 12; }));
    EXPECT_EQ(w->Model().BeatCount(), 12);
    ASSERT_EQ(send({"/tamber/stream", "ii", "1", "43031"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->m_streamCheck->GetValue(); }));
    EXPECT_EQ(w->m_portSpin->GetValue(), 43031);
    EXPECT_EQ(w->Model().Port(), 43031);
    EXPECT_FALSE(w->m_portSpin->IsEnabled());
    ASSERT_EQ(send({"/tamber/stream", "i", "0"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w->m_streamCheck->GetValue(); }));
    EXPECT_TRUE(w->m_portSpin->IsEnabled());
    PumpABit();
    EXPECT_EQ(told.options, 1);
    EXPECT_EQ(told.beats, 1);
    EXPECT_EQ(told.stream, 2);
    w->Model().RemoveListener(&told);
}
