// The "MIDI" menu of the real window with real X input (xdotool, under
// openbox: run_with_wm.sh): Learn... and Clear Mapping... chosen from the
// keyboard, their lists answered with keys, a note played by a JACK client
// of the test's own on a JACK server of its own (the dummy backend), and
// the [MidiMap] lines read back from the settings file. Beside them the
// "MIDI Clock" and "MTC" check boxes clicked with the mouse, and
// "Quantize:" kept across runs.

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "Commands.h"
#include "JackServer.h"
#include "MidiInput.h"
#include "app/StageControls.h"
#include "display/Canvas.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

class MidiWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }

    // The window with its focus, on MIDI from JACK, port "keys", bound as
    // lines say ("play=note 1 61", ...).
    EditorWindow* MidiWindow(const std::vector<std::pair<std::string, std::string>>& lines) {
        wxConfigBase* config = GetTestApp().GetConfig();
        config->Write(StageControls::kMidiApiKey, "jack");
        config->Write(StageControls::kMidiInputKey, "keys");
        for (const auto& [key, value] : lines)
            config->Write("/MidiMap/" + wxString::FromUTF8(key), wxString::FromUTF8(value));
        config->Flush();
        return ActiveWindow();
    }

    EditorWindow* ActiveWindow() {
        EditorWindow* w = MakeWindow();
        w->Raise();
        PumpUntil([&] { return w->IsActive(); }, 10);
        PumpABit();
        return w;
    }

    // The command of that name with one int, through every input's actions.
    static void RunCommandNamed(EditorWindow* w, const char* name, int value) {
        Command command;
        const RawArgument args[] = {RawArgument::Int(value)};
        ASSERT_EQ(ParseArguments(*FindCommand(name), args, 0.0, command), ParseResult::Accepted);
        RunCommand(command, w->m_stage->Inputs());
    }

    static void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv{XDOTOOL, "key", "--delay", "60"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunPumping(argv), 0);
        PumpABit();
    }

    // The settings file as a new run would read it.
    static std::string SettingsText() {
        GetTestApp().GetConfig()->Flush();
        std::ifstream in(EditorApp::UserSettingsPath().ToStdString());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Answers the modal dialogs titled `title` with real keys once each is on
// screen with the focus: the dialog runs its own loop meanwhile, so the keys
// go from a child started inside that loop.
class KeysForDialog : public wxTimer {
public:
    KeysForDialog(const wxString& title, std::vector<std::string> keys)
        : m_title(title), m_keys(std::move(keys)), m_hook([this](wxDialog* d) {
              if (d->GetTitle() == m_title) {
                  m_dialog = d;
                  Start(20);
              }
              return wxID_NONE;  // shown as it always is
          }) {}
    ~KeysForDialog() override { Stop(); }
    int Answered() const { return m_answered; }

    void Notify() override {
        if (!m_dialog || !m_dialog->IsShownOnScreen() || !m_dialog->IsActive()) return;
        Stop();
        m_dialog = nullptr;
        std::vector<std::string> argv{XDOTOOL, "key", "--delay", "60"};
        argv.insert(argv.end(), m_keys.begin(), m_keys.end());
        m_child = std::make_unique<testsupport::Child>(argv);
        ++m_answered;
    }

private:
    wxString m_title;
    std::vector<std::string> m_keys;
    wxDialog* m_dialog = nullptr;
    std::unique_ptr<testsupport::Child> m_child;
    int m_answered = 0;
    DialogAnswer m_hook;
};

// Plays note on keys until it has gone out and then until done holds.
bool PlayUntil(testsupport::Keys& keys, int note, const std::function<bool()>& done) {
    return PumpUntil([&] {
        if (keys.Sent()) keys.Play(note);
        return done();
    });
}

}  // namespace

// Catches a Learn... that does not reach its list from the menu, a learned
// note that is not written as a [MidiMap] line (or under another command),
// bindings that are not read again (the learned note runs nothing), a
// Clear Mapping... that forgets another line than the one chosen or keeps
// the chosen one running.
TEST_F(MidiWindowTest, LearnWritesTheNotesLineAndClearForgetsIt) {
    if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "no jackd";
    const testsupport::JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    testsupport::Keys keys(jack.name());
    ASSERT_TRUE(keys.ok());
    EditorWindow* w = MidiWindow({{"play", "note 1 61"}});
    MidiInput* midi = w->m_stage->Midi();
    ASSERT_NE(midi, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return midi->ConnectedInput() == "keys:keys"; }))
        << "the input never took the port";

    // MIDI > Learn..., the command after the first ("tap").
    ASSERT_EQ(AllCommands()[1].name, std::string("tap"));
    {
        KeysForDialog answer(_("MIDI Learn"), {"Down", "Return"});
        w->m_canvas->SetFocus();
        Keys({"alt+m"});
        Keys({"l"});
        ASSERT_EQ(answer.Answered(), 1) << "MIDI > Learn... showed no list";
    }
    ASSERT_TRUE(PumpUntil([&] { return w->GetStatusBar()->GetStatusText(0).Contains("for tap"); }))
        << w->GetStatusBar()->GetStatusText(0);
    ASSERT_TRUE(PlayUntil(keys, 60, [&] {
        return SettingsText().find("tap=note 1 60") != std::string::npos;
    })) << SettingsText();
    const std::string learned = SettingsText();
    EXPECT_NE(learned.find("[MidiMap]\nplay=note 1 61\ntap=note 1 60\n"), std::string::npos)
        << learned;
    // The learned note taps now.
    const double tapBefore = w->Model().Clock().lastTapTime;
    ASSERT_TRUE(PlayUntil(keys, 60, [&] { return w->Model().Clock().lastTapTime != tapBefore; }))
        << "the learned note does not tap";

    // MIDI > Clear Mapping...: "All mappings", "play = ...", "tap = ...".
    {
        KeysForDialog answer(_("Clear Mapping"), {"Down", "Down", "Return"});
        w->m_canvas->SetFocus();
        Keys({"alt+m"});
        Keys({"m"});
        ASSERT_EQ(answer.Answered(), 1) << "MIDI > Clear Mapping... showed no list";
    }
    ASSERT_TRUE(PumpUntil([&] { return SettingsText().find("tap=") == std::string::npos; }))
        << SettingsText();
    EXPECT_NE(SettingsText().find("[MidiMap]\nplay=note 1 61\n"), std::string::npos)
        << SettingsText();
    // Note 60 is gone from the bindings: it taps no more, while the note
    // played after it still plays.
    const double tapAfter = w->Model().Clock().lastTapTime;
    ASSERT_TRUE(PumpUntil([&] { return keys.Sent(); }));
    keys.Play(60);
    ASSERT_TRUE(PumpUntil([&] { return keys.Sent(); }));
    keys.Play(61);  // once: a note switches play
    ASSERT_TRUE(PumpUntil([&] { return w->Model().IsPlaying(); })) << "note 61 did not play";
    EXPECT_EQ(w->Model().Clock().lastTapTime, tapAfter) << "a cleared note still taps";
}

// Catches check boxes that do not set the model's source, two of them
// ticked at once, and boxes that do not show a source the model took from
// a command (OSC, a MIDI map).
TEST_F(MidiWindowTest, ClickedSourceBoxesSetTheModelsOneSource) {
    EditorWindow* w = ActiveWindow();
    wxCheckBox* clock = w->m_stage->MidiClockCheck();
    wxCheckBox* mtc = w->m_stage->MtcCheck();
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(mtc, nullptr);
    const auto click = [](wxWindow* control) {
        const wxRect r = control->GetScreenRect();
        ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(r.x + r.width / 2),
                              std::to_string(r.y + r.height / 2), "click", "1"}),
                  0);
    };
    const struct {
        wxCheckBox* box;
        TempoSource source;
    } clicks[] = {{clock, TempoSource::MidiClock},
                  {mtc, TempoSource::Timecode},
                  {clock, TempoSource::MidiClock},
                  {clock, TempoSource::Own}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(static_cast<int>(c.source));
        click(c.box);
        ASSERT_TRUE(PumpUntil([&] { return w->Model().Source() == c.source; }))
            << "the click left the source at " << static_cast<int>(w->Model().Source());
        EXPECT_EQ(clock->GetValue(), c.source == TempoSource::MidiClock);
        EXPECT_EQ(mtc->GetValue(), c.source == TempoSource::Timecode);
    }
    // A command from elsewhere: the boxes follow.
    RunCommandNamed(w, "source", 3);
    EXPECT_TRUE(mtc->GetValue());
    EXPECT_FALSE(clock->GetValue());
}

// Catches a "Quantize:" chosen that is not the model's (cues would not
// wait), one that is not remembered for the next run, and a bad setting
// taken as it is.
TEST_F(MidiWindowTest, QuantizeIsTheModelsAndComesBackInTheNextRun) {
    EditorWindow* w = MakeWindow();
    wxChoice* choice = w->m_stage->QuantizeChoice();
    ASSERT_NE(choice, nullptr);
    RunCommandNamed(w, "quantize", 2);
    EXPECT_EQ(w->Model().QuantizeMode(), Quantize::Bar);
    EXPECT_EQ(w->m_stage->Inputs().Mode(), Quantize::Bar);
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_NE(SettingsText().find("Quantize=2"), std::string::npos) << SettingsText();

    DestroyWindow();
    GetTestApp().ReopenSettings();
    w = MakeWindow();
    EXPECT_EQ(w->Model().QuantizeMode(), Quantize::Bar);
    EXPECT_EQ(w->m_stage->Inputs().Mode(), Quantize::Bar);
    EXPECT_EQ(w->m_stage->QuantizeChoice()->GetSelection(), 2);

    // Out of its range: Off, as on a first run.
    DestroyWindow();
    GetTestApp().GetConfig()->Write(StageControls::kQuantizeKey, 7L);
    GetTestApp().GetConfig()->Flush();
    w = MakeWindow();
    EXPECT_EQ(w->Model().QuantizeMode(), Quantize::Off);
    EXPECT_EQ(w->m_stage->QuantizeChoice()->GetSelection(), 0);
}
