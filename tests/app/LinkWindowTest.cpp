// The "Link" check box of the real window (and "MIDI Clock" beside it),
// ticked and unticked with real pointer clicks (xdotool, under openbox:
// run_with_wm.sh), with a second tempo-session peer in this process. Both
// peers live on the loopback of a network namespace this program makes for
// itself before any thread starts, so no other session gets in and nothing
// leaves the machine.

#include <cmath>
#include <string>

#include <wx/checkbox.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "ClockSource.h"
#include "Commands.h"
#include "LinkClock.h"
#include "PrivateNetwork.h"
#include "app/StageControls.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

// Before main, so before the toolkit or Link starts a thread.
const std::string kNoNetwork = testsupport::enterPrivateNetwork();

class LinkWindowTest : public AppTest {
protected:
    void SetUp() override {
        if (!kNoNetwork.empty()) GTEST_SKIP() << kNoNetwork;
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }
};

// One frame-clock tick, as the window's timer gives it (the stage controls
// follow the session first).
void Tick(EditorWindow* w) {
    wxTimerEvent tick(*w->m_timer);
    w->GetEventHandler()->ProcessEvent(tick);
}

// Ticks until pred holds.
bool TickUntil(EditorWindow* w, const std::function<bool()>& pred) {
    return PumpUntil([&] {
        Tick(w);
        return pred();
    });
}

// A real left click in the middle of control.
void ClickWithPointer(wxWindow* control) {
    const wxRect r = control->GetScreenRect();
    testsupport::Child click({XDOTOOL, "mousemove", std::to_string(r.x + r.width / 2),
                              std::to_string(r.y + r.height / 2), "click", "1"});
    ASSERT_TRUE(click.started());
    ASSERT_TRUE(PumpUntil([&] { return click.hasEnded(); }, 30)) << "xdotool did not end";
    ASSERT_EQ(click.lastStatus(), 0);
}

// The command of that name with one int, through every input's actions.
void RunCommandNamed(EditorWindow* w, const char* name, int value) {
    Command command;
    const RawArgument args[] = {RawArgument::Int(value)};
    ASSERT_EQ(ParseArguments(*FindCommand(name), args, 0.0, command), ParseResult::Accepted);
    RunCommand(command, w->m_stage->Inputs());
}

std::string Tempo(double bpm) { return wxString::Format("%0.2f", bpm).ToStdString(); }

}  // namespace

// Catches a check box that does not join the session, a clock that does not
// take the session's tempo and beat while linked, a tempo sent to the window
// that does not reach the other peer, and a window that still follows the
// session (or loses its tempo) once unticked.
TEST_F(LinkWindowTest, CheckBoxJoinsFollowsAndLeavesTheSession) {
    EditorWindow* w = MakeWindow();
    w->Raise();
    PumpABit();
    wxCheckBox* check = w->m_stage->LinkCheck();
    ASSERT_NE(check, nullptr);
    Performance& model = w->Model();

    LinkClock peer(97.0);
    peer.Enable(true);

    ClickWithPointer(check);
    ASSERT_TRUE(PumpUntil([&] { return check->GetValue(); })) << "the click did not tick Link";
    ASSERT_NE(w->m_stage->Link(), nullptr);
    EXPECT_TRUE(w->m_stage->Link()->IsEnabled());
    ASSERT_TRUE(TickUntil(w, [&] { return peer.Peers() == 1 && w->m_stage->Link()->Peers() == 1; }))
        << "the peers never met";
    EXPECT_EQ(w->GetStatusBar()->GetStatusText(1), "Link: 1 peers");

    // The other peer sets the tempo: the window's clock and field follow.
    peer.ProposeTempo(97.0, peer.Now());
    ASSERT_TRUE(TickUntil(w, [&] { return w->m_bpmText->GetValue() == Tempo(97.0); }))
        << "the field shows " << w->m_bpmText->GetValue();
    EXPECT_NEAR(model.Clock().beatPeriod, 60.0 / 97.0, 1e-6);
    // A tempo sent to the window (as the remote control does) is proposed to
    // the session at the next tick.
    model.SetBpm(150.0, ClockSource::ClipTime());
    ASSERT_TRUE(
        TickUntil(w, [&] { return std::fabs(peer.BeatAt(peer.Now(), 4).tempo - 150.0) < 1e-3; }))
        << "the session stayed at " << peer.BeatAt(peer.Now(), 4).tempo;
    EXPECT_EQ(w->m_bpmText->GetValue(), Tempo(150.0));

    // Unticked: the clock goes on with the last tempo, whatever the session does.
    ClickWithPointer(check);
    ASSERT_TRUE(PumpUntil([&] { return !check->GetValue(); })) << "the click did not untick Link";
    EXPECT_FALSE(w->m_stage->Link()->IsEnabled());
    EXPECT_EQ(w->GetStatusBar()->GetStatusText(1), "");
    ASSERT_TRUE(TickUntil(w, [&] { return peer.Peers() == 0; })) << "the window never left";
    peer.ProposeTempo(80.0, peer.Now());
    for (int i = 0; i < 10; ++i) Tick(w);
    PumpABit();
    EXPECT_EQ(w->m_bpmText->GetValue(), Tempo(150.0));
    EXPECT_NEAR(model.Clock().beatPeriod, 60.0 / 150.0, 1e-9);
}

// Catches "MIDI Clock" and "Link" both ticked by real clicks (the beat would
// follow two masters), or a click on one that leaves the other's session or
// clock running underneath.
TEST_F(LinkWindowTest, LinkAndMidiClockExcludeEachOther) {
    EditorWindow* w = MakeWindow();
    w->Raise();
    PumpABit();
    wxCheckBox* link = w->m_stage->LinkCheck();
    wxCheckBox* midi = w->m_stage->MidiClockCheck();
    ASSERT_NE(link, nullptr);
    ASSERT_NE(midi, nullptr);

    ClickWithPointer(link);
    ASSERT_TRUE(PumpUntil([&] { return link->GetValue(); })) << "the click did not tick Link";
    ClickWithPointer(midi);
    ASSERT_TRUE(PumpUntil([&] { return midi->GetValue(); })) << "the click did not tick MIDI Clock";
    EXPECT_FALSE(link->GetValue()) << "Link stayed ticked beside MIDI Clock";
    ASSERT_NE(w->m_stage->Link(), nullptr);
    EXPECT_FALSE(w->m_stage->Link()->IsEnabled()) << "the session goes on under MIDI Clock";

    ClickWithPointer(link);
    ASSERT_TRUE(PumpUntil([&] { return link->GetValue(); })) << "the click did not tick Link";
    EXPECT_FALSE(midi->GetValue()) << "MIDI Clock stayed ticked beside Link";
    EXPECT_TRUE(w->m_stage->Link()->IsEnabled());
}

// Catches a "Link" box that does not make the session the model's source,
// one that stays ticked (or keeps the session running) once the model's
// source is another, and a source taken from a command that the box does
// not show.
TEST_F(LinkWindowTest, LinkBoxIsTheModelsSource) {
    EditorWindow* w = MakeWindow();
    w->Raise();
    PumpABit();
    wxCheckBox* link = w->m_stage->LinkCheck();
    wxCheckBox* mtc = w->m_stage->MtcCheck();
    ASSERT_NE(link, nullptr);
    ASSERT_NE(mtc, nullptr);

    ClickWithPointer(link);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().Source() == TempoSource::Link; }))
        << "the click did not make Link the source";
    EXPECT_TRUE(link->GetValue());
    ASSERT_NE(w->m_stage->Link(), nullptr);
    EXPECT_TRUE(w->m_stage->Link()->IsEnabled());

    ClickWithPointer(mtc);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().Source() == TempoSource::Timecode; }))
        << "the click did not make MTC the source";
    EXPECT_FALSE(link->GetValue()) << "Link stayed ticked beside MTC";
    EXPECT_FALSE(w->m_stage->Link()->IsEnabled()) << "the session goes on under MTC";

    // From a command (OSC, a MIDI map): the box and the session follow.
    RunCommandNamed(w, "source", 1);
    EXPECT_TRUE(link->GetValue());
    EXPECT_FALSE(mtc->GetValue());
    EXPECT_TRUE(w->m_stage->Link()->IsEnabled());
    RunCommandNamed(w, "source", 0);
    EXPECT_FALSE(link->GetValue());
    EXPECT_FALSE(w->m_stage->Link()->IsEnabled());
}
