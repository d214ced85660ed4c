#include "PlaybackTestSupport.h"

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>

#include "ClockSource.h"
#include "FrameAhead.h"
#include "FrameClock.h"
#include "WaitUntil.h"
#include "clips.h"
#include "display/Canvas.h"
#include "movira.h"

namespace {

constexpr int kBeatButtonId = 10016;

// The toolkit's own status-bar logging for status messages only.
class StatusOnlyLog : public wxLogGui {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level == wxLOG_Status)
            wxLogGui::DoLogRecord(level, msg, info);
        else
            std::fprintf(stderr, "%s\n", msg.utf8_str().data());
    }
};

}  // namespace

namespace {

// The latest tick count a FakeClocks has stood at in this process.
uint32_t s_lastFakeTickMs = 0;

}  // namespace

FakeClocks::FakeClocks() {
    // The clock's counting second outlives a test when several run in one
    // process; a counter going back would make it catch up for 2^32 ms.
    const uint32_t now = FrameClock::TickCountMs();
    // The signed difference keeps the order right across the 32-bit wrap: from 0xFFFFFFF0 to 0x10
    // is +32, so now is taken, while 1000 after 5000 gives -4000 and 5000 stays.
    m_tickMs = static_cast<int32_t>(now - s_lastFakeTickMs) > 0 ? now : s_lastFakeTickMs;
    ClockSource::Replace([this] { return ReadClip(); }, [this] { return m_tickMs; });
}

double FakeClocks::ReadClip() {
    if (m_onClipRead) {
        // The hook is taken out before it runs, so a tick inside it that reads the clip clock gets
        // the time instead of calling the hook again.
        const std::function<void()> hook = std::move(m_onClipRead);
        m_onClipRead = nullptr;
        hook();
    }
    // Read after the hook, so a time the hook sets is the one returned.
    return m_clipTime;
}

FakeClocks::~FakeClocks() {
    s_lastFakeTickMs = m_tickMs;
    // The installed lambdas hold this, so they must be gone before the object is.
    ClockSource::Restore();
}

StatusBarLog::StatusBarLog() : m_previous(wxLog::SetActiveTarget(new StatusOnlyLog)) {}

// SetActiveTarget hands back the target it replaces, here the StatusOnlyLog, which is deleted; the
// previous one is active again.
StatusBarLog::~StatusBarLog() { delete wxLog::SetActiveTarget(m_previous); }

std::filesystem::path HundredFrameClip(const std::filesystem::path& dir) {
    return testsupport::makeClip(dir, "hundred", {.width = 64, .height = 48, .frames = 100});
}

void OpenForTicking(EditorWindow* window, const std::filesystem::path& path) {
    // Opened at once, as while stopped: while playing, a clip opens beside
    // the playing one and takes over only at a frame change.
    const bool playing = window->m_playToggle->GetValue();
    if (playing) SetPlaying(window, false);
    window->OpenVideo(path.wstring().c_str());
    if (playing) SetPlaying(window, true);
    window->m_timer->Stop();
    WaitUntilDecoded(window);
}

void WaitUntilDecoded(EditorWindow* window) {
    FrameAhead* ahead = window->m_engine->Ahead();
    if (!ahead) return;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return ahead->IsIdle() && ahead->ReadyCount() == ahead->FrameCount();
    })) << "the clip was never decoded whole";
}

void Tick(EditorWindow* window) {
    wxTimerEvent tick(*window->m_timer);
    window->GetEventHandler()->ProcessEvent(tick);
}

void SetPlaying(EditorWindow* window, bool playing) {
    window->m_playToggle->SetValue(playing);
    // SetValue alone sends no event, so the click follows it and the handler finds the new state.
    Click(window->m_playToggle, wxEVT_TOGGLEBUTTON);
}

void SetStreaming(EditorWindow* window, bool streaming) {
    window->m_streamCheck->SetValue(streaming);
    Click(window->m_streamCheck, wxEVT_CHECKBOX);
}

bool TapBeat(EditorWindow* window) {
    wxWindow* beat = wxWindow::FindWindowById(kBeatButtonId, window);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(beat);
    press.SetId(kBeatButtonId);
    press.SetLeftDown(true);
    beat->GetEventHandler()->ProcessEvent(press);
    // A handler that does not skip the press would keep it from the native button.
    return press.GetSkipped();
}

int FrameInVideo(EditorWindow* window) {
    void* video = window->GetVideoHandle();
    if (!video) return -1;
    const unsigned char* shown =
        window->m_engine->Ahead() ? window->m_engine->Ahead()->ShownPixels() : qlGetFrame(video);
    return testsupport::readFrameNumber(shown, static_cast<int>(qlGetWidth(video)),
                                        static_cast<int>(qlGetHeight(video)));
}

int FrameOnCanvas(EditorWindow* window) {
    void* video = window->GetVideoHandle();
    if (!video) return -1;
    const Picture p = ReadCanvas(window->m_canvas);
    double offX = 0;
    double offY = 0;
    Canvas::ImagePlacement(static_cast<int>(qlGetWidth(video)),
                           static_cast<int>(qlGetHeight(video)), p.width, p.height, offX, offY);
    if (offX < 0 || offY < 0) return -1;  // the picture is cut: not all cells show
    // The placed picture, one pixel in from its edges (filtering blurs them).
    const int x0 = static_cast<int>(offX * p.width) + 1;
    const int y0 = static_cast<int>(offY * p.height) + 1;
    // Offsets are shares of the view: 0.25 of a width of 800 gives x0 = 201 and w = 398, inside
    // the picture's columns 200 to 599.
    const int w = static_cast<int>((1 - 2 * offX) * p.width) - 2;
    const int h = static_cast<int>((1 - 2 * offY) * p.height) - 2;
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        std::copy_n(p.At(x0, y0 + y), static_cast<size_t>(w) * 3,
                    &picture[static_cast<size_t>(y) * w * 3]);
    return testsupport::readFrameNumberPacked(picture.data(), w, h, 3, 1);
}

void StartCountingSecond(EditorWindow* window, FakeClocks& clocks) {
    wxStatusBar* bar = window->GetStatusBar();
    const auto logged = [&] {
        // Emptied first, so text found after the tick was written by that tick.
        bar->SetStatusText("", 0);
        Tick(window);
        return !bar->GetStatusText(0).empty();
    };
    // A second begun long ago is caught up one second per tick.
    for (int i = 0; i < 100000 && logged(); ++i) {
    }
    for (int ms = 0; ms <= 1001; ++ms) {
        clocks.AdvanceMs(1);
        if (logged()) {
            bar->SetStatusText("", 0);
            return;
        }
    }
    ADD_FAILURE() << "the frames-per-second line never came";
}
