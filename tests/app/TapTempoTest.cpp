// "BEAT" tapped with real pointer clicks, sent to the X server by xdotool
// under a window manager (run_with_wm.sh): GTK reports a press that follows
// another within its double-click time a second time (as a double or triple
// click, with the same timestamp), and that must not count as another tap.
//
// No wall clock is judged: the clip clock is replaced by the X timestamp of
// the press being handled, so the tempo the program computes must equal the
// one the presses' own timestamps give, whatever the machine's load.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "ClockSource.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

constexpr int kBeatButtonId = 10016;
constexpr int kClicks = 6;  // the fifth tap sets the tempo, the sixth refines it

// Every left press the BEAT button receives, in any form, with its X
// timestamp; and the timestamp of the one being handled now, which the
// replaced clip clock hands to the program.
class PressRecorder : public wxEventFilter {
public:
    explicit PressRecorder(wxWindow* button) : m_button(button) { wxEvtHandler::AddFilter(this); }
    ~PressRecorder() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if ((type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) &&
            event.GetEventObject() == m_button) {
            now = event.GetTimestamp();
            all.push_back(now);
        }
        return Event_Skip;
    }

    // One physical press gives one timestamp, however often GTK reports it.
    std::vector<long> Presses() const {
        const std::set<long> distinct(all.begin(), all.end());
        return {distinct.begin(), distinct.end()};
    }

    long now = 0;
    std::vector<long> all;

private:
    wxWindow* m_button;
};

// GTK's double-click time, in milliseconds.
int DoubleClickTimeMs() { return wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC); }

class TapTempoTest : public AppTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(xwindows::WaitForWindowManager()) << "no window manager on this display";
    }
    void TearDown() override {
        ClockSource::Restore();
        AppTest::TearDown();
    }
};

}  // namespace

// Catches a double or triple click that GTK reports for a fast press being
// counted as one more tap (a zero interval): the tempo then reads far too
// fast and is set before the fifth press. At 500 ms the presses lie outside
// GTK's double-click time and the case checks the plain path.
TEST_P(TapTempoTest, EveryPhysicalPressIsOneTap) {
    const int spacingMs = GetParam();
    EditorWindow* w = MakeWindow();
    wxWindow* beat = wxWindow::FindWindowById(kBeatButtonId, w);
    ASSERT_NE(beat, nullptr);
    w->Raise();
    PumpABit();

    const wxRect r = beat->GetScreenRect();
    const wxPoint centre(r.x + r.width / 2, r.y + r.height / 2);
    PressRecorder recorder(beat);
    // Clip time of a tap = the X time of its press (offset so that the first
    // tap lies more than 2 s after the initial "last tap" 0).
    ClockSource::Replace([&recorder] { return 1000.0 + recorder.now / 1000.0; }, {});

    testsupport::Child clicks({XDOTOOL, "mousemove", std::to_string(centre.x),
                               std::to_string(centre.y), "click", "--repeat",
                               std::to_string(kClicks), "--delay", std::to_string(spacingMs), "1"});
    ASSERT_TRUE(clicks.started());
    ASSERT_TRUE(PumpUntil([&] { return clicks.hasEnded(); }, 60)) << "xdotool did not end";
    ASSERT_EQ(clicks.lastStatus(), 0);
    // Whatever xdotool sent has reached the program once the presses are in.
    PumpUntil([&] { return static_cast<int>(recorder.Presses().size()) >= kClicks; }, 20);
    PumpABit();

    const std::vector<long> presses = recorder.Presses();
    ASSERT_EQ(static_cast<int>(presses.size()), kClicks)
        << "the clicks did not all reach BEAT (pointer at " << centre.x << "," << centre.y << ")";
    long shortest = presses[1] - presses[0];
    for (size_t i = 1; i < presses.size(); ++i)
        shortest = std::min(shortest, presses[i] - presses[i - 1]);
    if (spacingMs < DoubleClickTimeMs()) {
        // Otherwise this run never met the case it is about.
        EXPECT_LT(shortest, DoubleClickTimeMs())
            << "xdotool's clicks came too far apart (load?): nothing was tested";
        EXPECT_GT(recorder.all.size(), presses.size())
            << "GTK reported no press twice: the fault this test is about did not arise";
    }

    // The tempo that the presses' own timestamps give: the mean interval.
    const double period = (presses.back() - presses.front()) / 1000.0 / (kClicks - 1);
    EXPECT_EQ(w->Model().Clock().tapCount, kClicks - 1)
        << "taps counted for " << kClicks << " presses";
    EXPECT_NEAR(w->Model().Clock().beatPeriod, period, 1e-9);
    EXPECT_EQ(w->m_bpmText->GetValue(), wxString::Format("%0.2f", 60.0 / period))
        << "clicks " << spacingMs << " ms apart, achieved " << period * 1000 << " ms";
}

INSTANTIATE_TEST_SUITE_P(Spacing, TapTempoTest, testing::Values(200, 300, 500),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });
