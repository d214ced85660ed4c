// Playing a 1920x1080 H.264 clip at 30 frames per second with "Stream:"
// ticked, in the real window on an X display:
//
//   xvfb-run -a playback_bench [clip folder]   (default: /tmp/tamber-bench-app)
//
// 1. Real time: the window's own 30 ms timer and the real clocks for 10 s.
//    Frames shown per second (the frame clock's own "FPS:" lines) against
//    the clip's rate; ticks per second; frames skipped (the shown frame
//    number moving on by more than one between two shows).
// 2. One frame-changing tick, driven by hand with the clip clock moved on by
//    one frame per tick, and its parts: decode (Movira, the next frame),
//    upload and draw (the canvas without the sequence diagram), overlay (a
//    redraw with the diagram less one without), stream send (repack and
//    hand-over to the shared block), against one memcpy of the frame (goal
//    for the send: at most 3 of them).
//
// GL work is finished (glFinish) inside every timed section, so llvmpipe's
// deferred rendering is counted where it is caused. Medians of 120 runs.
// The clip is made with the ffmpeg tool when missing.

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include "BenchSupport.h"
#include "ClockSource.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FrameClock.h"
#include "StreamOutput.h"
#include "display/Canvas.h"
#include "movira.h"

// The model's owner of the global store, for hiding the store from the canvas.
struct PerformanceBenchAccess {
    static kestrine::Store& GlobalStore(Performance& model) { return model.m_globalStore; }
};

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr double kRate = 30.0;
constexpr int kPort = 47100;
constexpr int kRuns = 120;
constexpr double kRealTimeSeconds = 10.0;

// The settings store lives in a scratch home; no window comes up by itself.
class BenchApp : public EditorApp {
public:
    bool OnInit() override { return true; }
};

// Keeps the status messages (the frame clock's "FPS:" lines).
class StatusCapture : public wxLog {
public:
    std::vector<int> fps;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        int n = 0;
        if (level == wxLOG_Status && std::sscanf(msg.utf8_str().data(), "FPS: %d", &n) == 1)
            fps.push_back(n);
        else if (level != wxLOG_Status)
            std::fprintf(stderr, "%s\n", msg.utf8_str().data());
    }
};

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop (timers included) for the given time.
void RunEventLoop(double seconds) {
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(static_cast<int>(seconds * 1000));
    loop.Run();
}

void Settle(EditorWindow* w) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!w->m_canvas->IsShownOnScreen() && Clock::now() < until) RunEventLoop(0.05);
    RunEventLoop(0.5);
}

void Tick(EditorWindow* w) {
    wxTimerEvent tick(*w->m_timer);
    w->GetEventHandler()->ProcessEvent(tick);
}

// Bound before the window's own handler: when each tick starts, and the
// frame the tick before it left on screen.
struct TickRecorder {
    EditorWindow* w = nullptr;
    Clock::time_point start = Clock::now();
    std::vector<double> startsMs;
    std::vector<unsigned> framesAfter;
    void OnTick(wxTimerEvent& event) {
        startsMs.push_back(MsSince(start));
        framesAfter.push_back(w->m_engine->LastFrame());
        event.Skip();
    }
};

void RealTime(EditorWindow* w) {
    void* video = w->GetVideoHandle();
    const unsigned n = qlGetFrameCount(video);
    auto capture = std::make_unique<StatusCapture>();
    wxLog* previous = wxLog::SetActiveTarget(capture.get());

    // The first tick seeks to where the clip clock stands (decoding from a
    // key frame up to there) and the first send maps the shared block: both
    // once per start, so they are left out.
    w->m_timer->Start(30, wxTIMER_CONTINUOUS);
    RunEventLoop(1.0);
    capture->fps.clear();
    TickRecorder recorder;
    recorder.w = w;
    unsigned lastSeen = w->m_engine->LastFrame();
    w->Bind(wxEVT_TIMER, &TickRecorder::OnTick, &recorder);
    RunEventLoop(kRealTimeSeconds);
    w->m_timer->Stop();
    w->Unbind(wxEVT_TIMER, &TickRecorder::OnTick, &recorder);
    wxLog::SetActiveTarget(previous);
    const std::vector<double>& tickStartsMs = recorder.startsMs;
    const std::vector<unsigned>& framesAfter = recorder.framesAfter;

    int shown = 0;
    int skipped = 0;
    int unchanged = 0;
    for (unsigned f : framesAfter) {
        const unsigned step = (f + n - lastSeen) % n;
        if (step > 0) ++shown;
        if (step == 0) ++unchanged;
        if (step > 1) skipped += static_cast<int>(step) - 1;
        lastSeen = f;
    }
    const double seconds = tickStartsMs.empty() ? 0 : tickStartsMs.back() / 1000;
    double fpsSum = 0;
    // The first line counts a second begun before the recording.
    for (size_t i = 1; i < capture->fps.size(); ++i) fpsSum += capture->fps[i];
    const double fpsMean = capture->fps.size() > 1 ? fpsSum / (capture->fps.size() - 1) : 0;
    std::printf("real time, %.1f s with the 30 ms timer:\n", seconds);
    std::printf("  ticks per second      %6.1f (timer nominal 33.3)\n",
                seconds > 0 ? tickStartsMs.size() / seconds : 0.0);
    std::printf(
        "  frames shown per s    %6.1f by the ticks, %.1f by the FPS lines "
        "(clip rate %.0f: %.2f x, goal 1.00)\n",
        seconds > 0 ? shown / seconds : 0.0, fpsMean, kRate, fpsMean / kRate);
    std::printf("  frames skipped        %6d of %d due (%.1f%%); %d ticks kept their frame\n",
                skipped, shown + skipped,
                shown + skipped > 0 ? 100.0 * skipped / (shown + skipped) : 0.0, unchanged);
    std::vector<double> gaps;
    for (size_t i = 1; i < tickStartsMs.size(); ++i)
        gaps.push_back(tickStartsMs[i] - tickStartsMs[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty())
        std::printf(
            "  tick to tick          median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n",
            gaps[gaps.size() / 2], gaps[gaps.size() * 9 / 10], gaps.back());
}

void TickParts(EditorWindow* w) {
    void* video = w->GetVideoHandle();
    const unsigned n = qlGetFrameCount(video);
    const unsigned width = qlGetWidth(video);
    const unsigned height = qlGetHeight(video);
    const size_t bytes = qlGetFrameByteSize(video);
    Canvas* canvas = w->m_canvas;

    // Whole ticks: the clip clock stands in the middle of the next frame.
    double clipTime = 0;
    ClockSource::Replace([&] { return clipTime; }, nullptr);
    std::vector<double> tick;
    for (int i = 0; i < kRuns + 5; ++i) {
        clipTime = 1000 * (n / kRate) + (i % n + 0.5) / kRate;
        const Clock::time_point t = Clock::now();
        Tick(w);
        glFinish();
        if (i >= 5) tick.push_back(MsSince(t));
    }
    ClockSource::Restore();

    std::vector<double> decode;
    std::vector<double> uploadDraw;
    std::vector<double> withOverlay;
    std::vector<double> withoutOverlay;
    std::vector<double> send;
    std::vector<double> copy;
    std::vector<unsigned char> copied(bytes);
    void* const globalStore = w->Model().GlobalStoreIfOpen();
    const auto hideStore = [&](bool hide) {
        // Unreadable: the canvas finds no store and draws no diagram.
        if (hide) std::ofstream("GLOBAL.xml") << "hidden\n";
        // The model's owner lets go of the store while it is hidden and
        // takes the same one back, so it is closed once, at the end.
        kestrine::Store& owner = PerformanceBenchAccess::GlobalStore(w->Model());
        if (hide)
            owner.release();
        else if (owner.get() != globalStore)
            owner = kestrine::Store(globalStore);
    };
    unsigned frame = w->m_engine->LastFrame();
    for (int i = 0; i < kRuns; ++i) {
        frame = (frame + 1) % n;
        Clock::time_point t = Clock::now();
        qlSetPositionFrame(video, frame);
        decode.push_back(MsSince(t));

        hideStore(true);
        t = Clock::now();
        canvas->ShowVideoFrame(video);
        glFinish();
        uploadDraw.push_back(MsSince(t));
        t = Clock::now();
        canvas->ShowFrame(0, 0, nullptr, 0);
        glFinish();
        withoutOverlay.push_back(MsSince(t));
        hideStore(false);
        t = Clock::now();
        canvas->ShowFrame(0, 0, nullptr, 0);
        glFinish();
        withOverlay.push_back(MsSince(t));

        t = Clock::now();
        w->m_engine->Stream().Send(w->m_engine->Encoder(), kPort, width, height, qlGetFrame(video),
                                   bytes);
        send.push_back(MsSince(t));
        t = Clock::now();
        std::memcpy(copied.data(), qlGetFrame(video), bytes);
        asm volatile("" : : "r"(copied.data()) : "memory");
        copy.push_back(MsSince(t));
    }

    const double overlay = bench::median(withOverlay) - bench::median(withoutOverlay);
    const double parts =
        bench::median(decode) + bench::median(uploadDraw) + overlay + bench::median(send);
    int cw = 0;
    int ch = 0;
    canvas->GetClientSize(&cw, &ch);
    std::printf("one frame-changing tick (medians of %d, canvas %dx%d):\n", kRuns, cw, ch);
    std::printf("  whole tick            %7.2f ms (timer interval 30 ms: %s)\n",
                bench::median(tick), bench::median(tick) <= 30 ? "keeps up" : "CANNOT KEEP UP");
    std::printf("  decode                %7.2f ms\n", bench::median(decode));
    std::printf(
        "  upload and draw       %7.2f ms (of which the upload about %.2f ms: less a "
        "redraw without the diagram)\n",
        bench::median(uploadDraw), bench::median(uploadDraw) - bench::median(withoutOverlay));
    std::printf("  overlay               %7.2f ms (redraw %.2f ms with it, %.2f ms without)\n",
                overlay, bench::median(withOverlay), bench::median(withoutOverlay));
    std::printf("  stream send           %7.2f ms\n", bench::median(send));
    std::printf("  parts together        %7.2f ms\n", parts);
    const double ratio = bench::median(send) / bench::median(copy);
    std::printf("  send / memcpy         %7.2f (memcpy of %zu bytes %.3f ms; goal <= 3: %s)\n",
                ratio, bytes, bench::median(copy), ratio <= 3 ? "met" : "MISSED");
}

void Run() {
    const char* dirArg = std::getenv("TAMBER_BENCH_CLIPS");
    const fs::path clip = fs::path(dirArg ? dirArg : "/tmp/tamber-bench-app") / "play-1080p30.mp4";
    if (!bench::makeClip(clip, "testsrc2=size=1920x1080:rate=30", kFrames,
                         "-c:v libx264 -pix_fmt yuv420p")) {
        std::printf("cannot make %s\n", clip.c_str());
        return;
    }
    auto* w = new EditorWindow("Tamber", wxSize(1280, 800));
    w->Show(true);
    Settle(w);
    w->OpenVideo(clip.wstring().c_str());
    void* video = w->GetVideoHandle();
    if (!video) {
        std::printf("cannot open %s\n", clip.c_str());
        w->Destroy();
        return;
    }
    std::printf("%s: %ux%u, %u frames at %.2f per second; %u cores\n", clip.c_str(),
                qlGetWidth(video), qlGetHeight(video), qlGetFrameCount(video),
                qlGetFrameRate(video), std::thread::hardware_concurrency());
    w->Model().SetStream(true, kPort);
    w->Model().Play(true);
    std::fflush(stdout);

    RealTime(w);
    std::fflush(stdout);
    TickParts(w);
    w->Destroy();
    RunEventLoop(0.2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) setenv("TAMBER_BENCH_CLIPS", argv[1], 1);
    // Scratch settings and sequence stores, never the user's.
    const fs::path scratch = bench::useScratchHome("tamber-playback-bench");

    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (no display? run under xvfb-run -a)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxTheApp->CallAfter([] {
        Run();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
