// Scripted performances through the program's own tick path, in real time,
// on 1920x1080 H.264 clips (key-frame interval 250, 3 B-frames, 20 s):
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" stage_bench [clip folder] [seconds per run] [only]
//   (default folder /tmp/tamber-bench-stage, 20 s per run; "only": the runs
//   whose clip file and name contain it, e.g. "1080p30.mp4 forwards", with
//   the references of the clips whose file contains it, e.g. "hap";
//   TAMBER_BENCH_COLD=1 leaves out the memory warm-up before each run)
//
// Each run first touches as much memory as the clip's frames take and
// gives it back (see WarmMemory), then opens the clip afresh, plays it
// through a curve with the window's own timers, real clocks, canvas upload
// and draw, and "Stream:" ticked, and reports:
//   - exact: the share of ticks that showed the frame due at that tick, in
//     the first fifth of the clip's duration after open and afterwards;
//   - busy: the longest time the GUI thread spent in one tick, the time
//     99 % of ticks stay under, and the longest after the first frame
//     change (which makes the stream's block and the GUI thread's
//     converter); TAMBER_BENCH_LONGEST=1 lists the eight longest ticks;
//   - paced ticks: how late the pace timer's ticks came after the moment
//     it was set for, and how often the frame due was then another than
//     the one foreseen for them;
//   - pace: frame-change intervals against the frame duration (1x runs):
//     median deviation, the share within +-5 ms, the worst;
//   - the frame changes per second after the first fifth;
//   - staleness: per tick, how long ago (along the curve, up to 2 s) the
//     frame shown stopped being due; its 99th percentile, the share of
//     ticks over 100 ms, and the standard deviation of the intervals
//     between frame changes, over the whole run;
//   - the time from open until every frame was decoded (or how many the
//     memory budget holds), and the peak resident memory.
// Runs: forwards 1x, backwards 1x, a scratch (+-2 s around the middle at
// 1 Hz), a jump to a random place every beat at 128 BPM, jumps between 8
// stored keyframes every beat; then 25 and 60 fps forwards, and 3840x2160
// forwards; and a switch from one 1080p30 clip to another while playing
// (opened while playing, and opened next then switched to). The same clip is decoded by mpv
// (forwards and backwards, no output, untimed) and by Movira frame by frame (300 frames forwards,
// 30 backwards) as the references for decode speed, and the canvas alone uploads and draws frames
// of its size as the reference for drawing (its upload alone beside GL's own conversion of
// three-byte pixels), and fresh memory is written as the reference for keeping a decoded frame.

#include <GL/glew.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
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
#include "BitmapRows.h"
#include "ClockSource.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FrameAhead.h"
#include "FrameClock.h"
#include "ProcessMemory.h"
#include "StreamOutput.h"
#include "display/Canvas.h"
#include "kestrine.h"
#include "movira.h"
#include "vantel.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 47102;
double s_runSeconds = 20.0;
// Only the runs whose clip file and run name contain this, when set.
const char* s_only = nullptr;

class BenchApp : public EditorApp {
public:
    bool OnInit() override { return true; }
};

class QuietLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level != wxLOG_Status) std::fprintf(stderr, "%s\n", msg.utf8_str().data());
    }
};

void RunEventLoop(double seconds) {
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(static_cast<int>(seconds * 1000));
    loop.Run();
}

// Closes the window's video and waits for its decode-ahead worker, so that
// its frames are given back before what comes next.
// ">" down or up, as a click on it.
void SetPlaying(EditorWindow* w, bool playing) {
    w->m_playToggle->SetValue(playing);
    wxCommandEvent play(wxEVT_TOGGLEBUTTON, w->m_playToggle->GetId());
    w->GetEventHandler()->ProcessEvent(play);
}

// Opens path at once: while playing a clip would open beside the playing
// one and take over at a frame change.
void OpenNow(EditorWindow* w, const wchar_t* path) {
    SetPlaying(w, false);
    w->OpenVideo(path);
    SetPlaying(w, true);
}

void CloseVideo(EditorWindow* w) {
    OpenNow(w, L"");
    FrameAhead::ReapRetired(true);
}

// A performance: the current sequence's steps, the mode, and keyframes.
struct Script {
    std::string name;
    double beatPeriod = 0.0;  // 0: free-running over the clip's duration
    int beatCount = 8;
    bool oneX = false;  // the frame changes should come every frame duration
    std::function<void(tbSequence&, void* mediaStore, uint32_t frames, double rate)> curve;
};

void Linear(SequenceStep& s, double from, double to) {
    s.active = 1;
    s.startPos = from;
    s.endPos = to;
    s.interpIn = s.interpOut = TB_INTERP_LINEAR;
}

std::vector<Script> Scripts() {
    std::vector<Script> scripts;
    scripts.push_back({"forwards 1x", 0.0, 8, true, [](tbSequence&, void*, uint32_t, double) {}});
    scripts.push_back({"backwards 1x", 0.0, 8, true, [](tbSequence& q, void*, uint32_t, double) {
                           Linear(q.steps[0], 1.0, 0.0);
                       }});
    // 4 beats of 0.25 s: the phase runs 0..1 each second; +-2 s around the middle.
    scripts.push_back({"scratch +-2 s at 1 Hz", 0.25, 4, false,
                       [](tbSequence& q, void*, uint32_t n, double rate) {
                           const double d = 2.0 / (n / rate);
                           Linear(q.steps[0], 0.5 - d, 0.5 + d);
                           q.steps[0].interpIn = q.steps[0].interpOut = TB_INTERP_COSINE;
                           Linear(q.steps[16], 0.5 + d, 0.5 - d);
                           q.steps[16].interpIn = q.steps[16].interpOut = TB_INTERP_COSINE;
                       }});
    // 32 beats at 128 BPM, each playing on at 1x from a random place.
    scripts.push_back({"random jump every beat, 128 BPM", 60.0 / 128.0, 32, false,
                       [](tbSequence& q, void*, uint32_t n, double rate) {
                           std::mt19937 random(128);
                           const double beat = (60.0 / 128.0) / (n / rate);
                           for (auto& s : q.steps) {
                               const double from =
                                   std::uniform_real_distribution<double>(0.0, 1.0 - beat)(random);
                               Linear(s, from, from + beat);
                           }
                       }});
    scripts.push_back({"8 keyframes, a jump every beat", 60.0 / 128.0, 32, false,
                       [](tbSequence& q, void* media, uint32_t n, double rate) {
                           std::mt19937 random(8);
                           const double beat = (60.0 / 128.0) / (n / rate);
                           double keys[8];
                           for (int k = 0; k < 8; ++k) {
                               keys[k] =
                                   std::uniform_real_distribution<double>(0.0, 1.0 - beat)(random);
                               const std::wstring name = L"key" + std::to_wstring(k);
                               tbAddKeyFrame(media, name.c_str(), keys[k]);
                           }
                           for (auto& s : q.steps) {
                               const double from = keys[random() % 8];
                               Linear(s, from, from + beat);
                           }
                       }});
    return scripts;
}

// This machine is a virtual one whose host backs guest memory lazily:
// memory the guest has not used lately costs several times more on first
// touch than memory it has (see the fresh-memory reference), and the
// decode-ahead touches gigabytes. Each run therefore starts with the
// memory it will use touched once and given back, so that runs measure
// the program rather than what the host last did. Prints what that took.
void WarmMemory(std::size_t bytes) {
    const std::size_t chunk = std::size_t{64} << 20;
    const double start = qlGetTime();
    std::vector<void*> areas;
    for (std::size_t done = 0; done < bytes; done += chunk) {
        void* area =
            mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) break;
        std::memset(area, 1, chunk);
        areas.push_back(area);
    }
    for (void* area : areas) munmap(area, chunk);
    std::printf("  (memory warmed: %.1f GB in %.1f s)\n",
                static_cast<double>(areas.size() * chunk) / 1e9, qlGetTime() - start);
}

// The clip clock as the ticks read it: a tick computes its frame from its
// first read (it reads the clock again to set the pace timer).
double s_tickClipTime = 0.0;
bool s_tickStarted = false;

void RunScript(EditorWindow* w, const fs::path& clip, const Script& script) {
    // A fresh store for every run: no keyframes of an earlier one.
    std::error_code ignored;
    fs::remove(fs::path(clip).replace_extension("xml"), ignored);
    const double openStart = qlGetTime();
    OpenNow(w, clip.wstring().c_str());
    void* video = w->GetVideoHandle();
    if (!video || !w->m_engine->Ahead()) {
        std::printf("  %s: cannot open\n", script.name.c_str());
        return;
    }
    const uint32_t n = qlGetFrameCount(video);
    const double rate = qlGetFrameRate(video);
    const double duration = n / rate;
    tbSequence* seq = tbGetCurrentSeqData(w->GetGlobalStore());
    for (auto& s : seq->steps) s.active = 0;
    script.curve(*seq, w->GetMediaStore(), n, rate);
    if (script.beatPeriod > 0.0)
        w->Model().FollowTempo(60.0 / script.beatPeriod, qlGetTime());
    else
        w->Model().ClearBeat();
    w->Model().SetBeatCount(script.beatCount);

    struct Sample {
        double start;  // clip clock at the tick
        double busyMs;
        uint32_t due;
        uint32_t shown;
        bool changed;
        double lateMs;      // after the frame change the tick was woken for (NaN: none)
        double staleMs;     // since the frame shown stopped being due (0: it is due)
        bool predictedDue;  // the frame due is the one foreseen for that change
        bool expanded;      // the tick expanded its frame itself
    };
    std::vector<Sample> samples;
    double allReadyAt = -1.0;
    uint32_t lastShown = w->m_engine->Ahead()->ShownFrame();
    // Every timer event of the window comes here first and is handed on
    // to the window's own handler from here, so that its time is measured.
    bool inside = false;
    auto recorder = [&](wxTimerEvent& event) {
        if (inside) {
            event.Skip();
            return;
        }
        inside = true;
        s_tickStarted = true;
        const bool paced = w->m_paceTimer && &event.GetTimer() == w->m_paceTimer.get();
        const double foreseen =
            paced && w->m_engine->NextChange() ? w->m_engine->NextChange()->at : std::nan("");
        const uint32_t foreseenFrame =
            w->m_engine->NextChange() ? w->m_engine->NextChange()->frame : 0;
        const std::size_t expansionsBefore =
            w->m_engine->Ahead() ? w->m_engine->Ahead()->GuiExpansions() : 0;
        const auto t0 = Clock::now();
        wxTimerEvent copy(event);
        w->GetEventHandler()->ProcessEvent(copy);
        const double busy = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        inside = false;
        if (!w->m_engine->Ahead()) return;
        void* store = w->Model().GlobalStoreIfOpen();
        TickInputs in;
        in.frameCount = n;
        in.frameRate = rate;
        in.beatCount = script.beatCount;
        const ClockState members = w->Model().Clock();
        const auto dueAt = [&](double t) {
            return FrameClock::FrameAt(
                store ? tbGetCurrentPos(store, FrameClock::PlayingPhase(in, members, t)) : 0.0, n);
        };
        const uint32_t due = dueAt(s_tickClipTime);
        const uint32_t shown = w->m_engine->Ahead()->ShownFrame();
        // Back along the curve in steps of a millisecond, at most 2 s.
        double staleMs = 0.0;
        if (shown != due) {
            staleMs = 2000.0;
            for (int ms = 1; ms < 2000; ++ms) {
                if (dueAt(s_tickClipTime - ms / 1000.0) == shown) {
                    staleMs = ms;
                    break;
                }
            }
        }
        samples.push_back({s_tickClipTime, busy, due, shown, shown != lastShown,
                           (s_tickClipTime - foreseen) * 1000.0, staleMs,
                           !std::isnan(foreseen) && foreseenFrame == due,
                           w->m_engine->Ahead()->GuiExpansions() != expansionsBefore});
        lastShown = shown;
        if (allReadyAt < 0 && w->m_engine->Ahead()->ReadyCount() == n)
            allReadyAt = qlGetTime() - openStart;
    };
    ClockSource::Replace(
        [] {
            const double now = qlGetTime();
            if (s_tickStarted) {
                s_tickClipTime = now;
                s_tickStarted = false;
            }
            return now;
        },
        nullptr);
    w->Bind(wxEVT_TIMER, recorder);
    RunEventLoop(s_runSeconds);
    w->Unbind(wxEVT_TIMER, recorder);
    ClockSource::Restore();

    // Report.
    const double early = openStart + duration / 5.0;
    int exactEarly = 0, ticksEarly = 0, exactLate = 0, ticksLate = 0;
    std::vector<double> busy;
    std::vector<double> deviations;
    double lastChange = -1.0;
    int changesLate = 0;
    for (const Sample& s : samples) {
        busy.push_back(s.busyMs);
        const bool exact = s.due == s.shown;
        if (s.start < early) {
            ++ticksEarly;
            exactEarly += exact;
        } else {
            ++ticksLate;
            exactLate += exact;
        }
        if (s.changed) {
            changesLate += s.start >= early;
            if (lastChange >= 0.0 && s.start >= early)
                deviations.push_back((s.start - lastChange) * 1000.0 - 1000.0 / rate);
            lastChange = s.start;
        }
    }
    if (std::getenv("TAMBER_BENCH_LONGEST")) {
        std::vector<Sample> byBusy = samples;
        std::sort(byBusy.begin(), byBusy.end(),
                  [](const Sample& a, const Sample& b) { return a.busyMs > b.busyMs; });
        for (std::size_t i = 0; i < std::min<std::size_t>(8, byBusy.size()); ++i)
            std::printf("    longest %.1f ms at %.2f s: changed %d expanded %d late %.1f\n",
                        byBusy[i].busyMs, byBusy[i].start - openStart, byBusy[i].changed,
                        byBusy[i].expanded, byBusy[i].lateMs);
    }
    // The first frame change after opening pays what is made once: the
    // stream's shared block (at the first frame after ticking "Stream:" or
    // of a new size) and the GUI thread's converter for the picture.
    double busyMaxLater = 0.0;
    bool firstChangeSeen = false;
    for (const Sample& s : samples) {
        if (firstChangeSeen) busyMaxLater = std::max(busyMaxLater, s.busyMs);
        firstChangeSeen = firstChangeSeen || s.changed;
    }
    std::sort(busy.begin(), busy.end());
    const double busyMax = busy.empty() ? 0.0 : busy.back();
    const double busy99 = busy.empty() ? 0.0 : busy[busy.size() * 99 / 100];
    std::printf(
        "  %-34s exact %5.1f%% (first %.0f s: %5.1f%%), busy max %5.1f ms (99%% under %.1f), "
        "after the first change %.1f ms",
        script.name.c_str(), ticksLate ? 100.0 * exactLate / ticksLate : 0.0, duration / 5.0,
        ticksEarly ? 100.0 * exactEarly / ticksEarly : 0.0, busyMax, busy99, busyMaxLater);
    // Frame changes per second afterwards: what the tick shows (each one
    // drawn and sent), against the clip's rate.
    if (!samples.empty() && samples.back().start > early)
        std::printf(", %.1f changes/s", changesLate / (samples.back().start - early));
    if (script.oneX && !deviations.empty()) {
        std::vector<double> absDev;
        int within = 0;
        for (double d : deviations) {
            absDev.push_back(std::fabs(d));
            within += std::fabs(d) <= 5.0;
        }
        std::printf(", pace |dev| median %.2f ms, within 5 ms %.1f%%, worst %.1f ms",
                    bench::median(absDev), 100.0 * within / deviations.size(),
                    *std::max_element(absDev.begin(), absDev.end()));
    }
    // How stale the picture is: over every tick, the first fifth too.
    std::vector<double> stale;
    int over100 = 0;
    std::vector<double> intervals;
    double previousChange = -1.0;
    for (const Sample& s : samples) {
        stale.push_back(s.staleMs);
        over100 += s.staleMs > 100.0;
        if (!s.changed) continue;
        if (previousChange >= 0.0) intervals.push_back((s.start - previousChange) * 1000.0);
        previousChange = s.start;
    }
    if (!stale.empty()) {
        std::sort(stale.begin(), stale.end());
        double mean = 0.0, variance = 0.0;
        for (double v : intervals) mean += v / intervals.size();
        for (double v : intervals) variance += (v - mean) * (v - mean) / intervals.size();
        std::printf(", stale p99 %.0f ms, over 100 ms %.1f%%, change interval sd %.1f ms",
                    stale[stale.size() * 99 / 100], 100.0 * over100 / stale.size(),
                    std::sqrt(variance));
    }
    std::printf(", all ready ");
    if (allReadyAt >= 0)
        std::printf("after %.1f s", allReadyAt);
    else
        std::printf("never (%zu of %u kept, budget %zu)", w->m_engine->Ahead()->ReadyCount(), n,
                    w->m_engine->Ahead()->BudgetFrames());
    // Frames kept compact are expanded for showing by the presenter; each
    // one a tick had to expand itself cost the GUI thread that time.
    if (w->m_engine->Ahead()->KeepsCompact())
        std::printf(", expanded by a tick %zu", w->m_engine->Ahead()->GuiExpansions());
    // The ticks woken for a foreseen frame change: how late they came, and
    // how often the clock had moved on to another frame by then (which the
    // presenter did not make ready).
    std::vector<double> late;
    int movedOn = 0, movedOnExpanded = 0, foreseenExpanded = 0;
    for (const Sample& s : samples) {
        if (std::isnan(s.lateMs)) continue;
        late.push_back(s.lateMs);
        movedOn += !s.predictedDue;
        movedOnExpanded += !s.predictedDue && s.expanded;
        foreseenExpanded += s.predictedDue && s.expanded;
    }
    if (!late.empty()) {
        std::sort(late.begin(), late.end());
        std::printf(
            ", paced ticks %zu late median %.1f ms (90%% under %.1f), moved on %d "
            "(expanded %d; foreseen expanded %d)",
            late.size(), bench::median(late), late[late.size() * 9 / 10], movedOn, movedOnExpanded,
            foreseenExpanded);
    }
    // After the first second: the share of exact ticks, how long the
    // picture had been stale at each tick (since the last tick that showed
    // the frame due; 0 when it shows it), and for 1x runs the spread of the
    // frame-change intervals.
    std::vector<double> staleMs;
    int exactAfter = 0, ticksAfter = 0;
    double lastExact = openStart;
    for (const Sample& s : samples) {
        const bool exact = s.due == s.shown;
        if (exact) lastExact = s.start;
        if (s.start < openStart + 1.0) continue;
        ++ticksAfter;
        exactAfter += exact;
        staleMs.push_back(exact ? 0.0 : (s.start - lastExact) * 1000.0);
    }
    if (!staleMs.empty()) {
        std::sort(staleMs.begin(), staleMs.end());
        std::printf(", after 1 s exact %.1f%% stale p99 %.1f ms", 100.0 * exactAfter / ticksAfter,
                    staleMs[staleMs.size() * 99 / 100]);
    }
    if (script.oneX && deviations.size() > 1) {
        double mean = 0.0, squares = 0.0;
        for (double d : deviations) mean += d / deviations.size();
        for (double d : deviations) squares += (d - mean) * (d - mean);
        std::printf(", interval sd %.2f ms", std::sqrt(squares / (deviations.size() - 1)));
    }
    std::printf(", RSS %.0f MB (peak %.0f MB)\n", testsupport::residentBytes() / 1048576.0,
                testsupport::peakResidentBytes() / 1048576.0);
    std::fflush(stdout);
}

// A clip switch while playing forwards at 1x, "Stream:" ticked: `from`
// plays, then `to` is opened while it plays (File > Open) or opened next
// and switched to (File > Open Next..., then N). Every frame that goes out
// is read back by a receiver on the stream's block; reported are the
// longest interval between two frame changes the receiver saw around the
// switch against the frame period (the goal: within it plus 10 ms), the
// longest one elsewhere in the run as the reference, and the GUI thread's
// longest tick.
void RunSwitch(EditorWindow* w, const fs::path& from, const fs::path& to, bool openNext) {
    std::error_code ignored;
    fs::remove(fs::path(from).replace_extension("xml"), ignored);
    fs::remove(fs::path(to).replace_extension("xml"), ignored);
    OpenNow(w, from.wstring().c_str());
    void* video = w->GetVideoHandle();
    if (!video) {
        std::printf("  switch: cannot open\n");
        return;
    }
    const double period = 1.0 / qlGetFrameRate(video);
    tbSequence* seq = tbGetCurrentSeqData(w->GetGlobalStore());
    for (auto& st : seq->steps) st.active = 0;
    w->Model().ClearBeat();

    zepVideoInfo format{static_cast<int32_t>(qlGetWidth(video)),
                        static_cast<int32_t>(qlGetHeight(video)), 1, 2};
    void* receiver = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &format);
    zepSetSourceAddress(receiver, kPort);
    std::vector<double> received;  // when each frame came, on the clip clock
    double busyMax = 0.0;
    bool inside = false;
    auto recorder = [&](wxTimerEvent& event) {
        if (inside) {
            event.Skip();
            return;
        }
        inside = true;
        const auto t0 = Clock::now();
        wxTimerEvent copy(event);
        w->GetEventHandler()->ProcessEvent(copy);
        busyMax =
            std::max(busyMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        inside = false;
        if (zepHasNewFrame(receiver)) {
            received.push_back(qlGetTime());
            zepLockReadBuffer(receiver, 0);
            zepUnlockReadBuffer(receiver);
        }
    };
    w->Bind(wxEVT_TIMER, recorder);
    RunEventLoop(3.0);
    const double openAt = qlGetTime();
    if (openNext) {
        w->m_engine->OpenNext(to.wstring(), false);
        RunEventLoop(3.0);  // opened and decoding ahead beside the playing clip
    } else {
        w->OpenVideo(to.wstring().c_str());
    }
    const double switchAskedAt = qlGetTime();
    if (openNext) w->m_engine->SwitchToNext();
    double switchedAt = -1.0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (switchedAt < 0 && Clock::now() < until) {
        RunEventLoop(0.01);
        if (w->Model().VideoPath() == to.wstring()) switchedAt = qlGetTime();
    }
    RunEventLoop(3.0);
    w->Unbind(wxEVT_TIMER, recorder);
    zepDeleteDecoder(receiver);

    // Around the switch: the intervals that end within 0.2 s of the tick
    // that made it; the reference: the steady second before the open.
    double aroundSwitch = 0.0, elsewhere = 0.0;
    for (std::size_t i = 1; i < received.size(); ++i) {
        const double gap = (received[i] - received[i - 1]) * 1000.0;
        if (switchedAt >= 0 && std::fabs(received[i] - switchedAt) <= 0.2) {
            aroundSwitch = std::max(aroundSwitch, gap);
            if (std::getenv("TAMBER_BENCH_LONGEST"))
                std::printf("    interval %.1f ms ending %.3f s after the switch\n", gap,
                            received[i] - switchedAt);
        } else if (received[i - 1] >= openAt - 1.0 && received[i] <= openAt) {
            elsewhere = std::max(elsewhere, gap);
        }
    }
    std::printf("  switch (%s): ", openNext ? "open next, then N" : "File > Open while playing");
    if (switchedAt < 0) {
        std::printf("never switched\n");
        return;
    }
    std::printf(
        "switched %.2f s after the %s, longest change interval around it %.1f ms (goal %.1f: "
        "%s), in the second before the open %.1f ms (ratio %.2f), busy max %.1f ms, %zu frames "
        "received, "
        "peak RSS %.0f MB\n",
        switchedAt - (openNext ? switchAskedAt : openAt), openNext ? "switch" : "open",
        aroundSwitch, period * 1000.0 + 10.0,
        aroundSwitch <= period * 1000.0 + 10.0 ? "met" : "missed", elsewhere,
        elsewhere > 0 ? aroundSwitch / elsewhere : 0.0, busyMax, received.size(),
        testsupport::peakResidentBytes() / 1048576.0);
    std::fflush(stdout);
}

// Movira on its own, one handle, frame by frame: frames per second, over
// the first 300 frames forwards and 30 frames backwards from the end.
void MoviraReference(const fs::path& clip) {
    void* video = qlOpen(clip.wstring().c_str());
    if (!video) return;
    const unsigned n = qlGetFrameCount(video);
    const unsigned ahead = std::min(n - 1, 300u);
    double t = qlGetTime();
    for (unsigned f = 1; f <= ahead; ++f) qlSetPositionFrame(video, f);
    const double forwards = ahead / (qlGetTime() - t);
    qlSetPositionFrame(video, n - 1);
    const unsigned back = std::min(n - 1, 30u);
    t = qlGetTime();
    for (unsigned k = 1; k <= back; ++k) qlSetPositionFrame(video, n - 1 - k);
    const double backwards = back / (qlGetTime() - t);
    qlClose(video);
    std::printf("  Movira frame by frame: forwards %.0f frames/s, backwards %.0f frames/s\n",
                forwards, backwards);
}

// The canvas alone, with no decoding and no stream: upload and draw of one
// frame of the clip's size, changed every time. Here (software GL under
// Xvfb) this is the floor of a frame-changing tick, against the frame
// durations it has to fit in.
void CanvasReference(EditorWindow* w, int width, int height, double rate) {
    const std::size_t bytes = Canvas::FrameBytes(width, height);
    std::vector<unsigned char> frames[2] = {std::vector<unsigned char>(bytes, 40),
                                            std::vector<unsigned char>(bytes, 200)};
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const std::vector<unsigned char>& frame = frames[i % 2];
        const auto t0 = Clock::now();
        w->m_canvas->ShowFrame(width, height, frame.data(), frame.size());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        RunEventLoop(0.01);
    }
    const double each = bench::median(ms);
    std::printf(
        "  canvas alone: %.1f ms per frame change (median of 60), %.0f%% of a frame at "
        "%.0f fps\n",
        each, 100.0 * each * rate / 1000.0, rate);
}

// The upload alone, in a context of its own on the canvas, the canvas's way
// (map a pixel buffer, fill it, replace the texture from it): frames
// widened to four bytes a pixel, against three-byte frames copied as they
// are and converted by GL (as before the widening). Interleaved, so that
// a noisy neighbour hits both alike.
void UploadReference(EditorWindow* w, int width, int height) {
    wxGLContext context(w->m_canvas);
    if (!context.IsOK() || !context.SetCurrent(*w->m_canvas)) return;
    std::vector<unsigned char> frame(Canvas::FrameBytes(width, height), 90);
    struct Path {
        GLint internal;
        GLenum format;
        std::size_t bytes;
        GLuint texture = 0;
        GLuint buffer = 0;
        std::vector<double> ms;
    };
    Path paths[2] = {{GL_RGB, GL_RGB, frame.size(), 0, 0, {}},
                     {GL_RGBA8, GL_RGBA, static_cast<std::size_t>(width) * height * 4, 0, 0, {}}};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (Path& p : paths) {
        glGenTextures(1, &p.texture);
        glBindTexture(GL_TEXTURE_2D, p.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, p.internal, width, height, 0, p.format, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenBuffersARB(1, &p.buffer);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.buffer);
        glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(p.bytes), nullptr,
                        GL_STREAM_DRAW_ARB);
    }
    for (int i = 0; i < 30; ++i) {
        frame[static_cast<std::size_t>(i)] ^= 1;  // a new frame every time
        for (Path& p : paths) {
            const auto t0 = Clock::now();
            glBindTexture(GL_TEXTURE_2D, p.texture);
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.buffer);
            auto* mapped = static_cast<unsigned char*>(
                glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB));
            if (!mapped) continue;
            if (p.format == GL_RGB)
                std::memcpy(mapped, frame.data(), frame.size());
            else
                WidenBitmapRows(frame.data(), width, height, false, mapped);
            glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, p.format, GL_UNSIGNED_BYTE,
                            nullptr);
            glFinish();
            p.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    for (Path& p : paths) {
        glDeleteBuffersARB(1, &p.buffer);
        glDeleteTextures(1, &p.texture);
    }
    const double converted = bench::median(paths[0].ms);
    const double widened = bench::median(paths[1].ms);
    std::printf(
        "  upload alone: %.1f ms widened, %.1f ms converted by GL from three bytes a pixel "
        "(%.2f x; median of 30)\n",
        widened, converted, widened / converted);
}

// The stream send alone, on its own block: the frame repacked straight into
// the shared block, against the two passes it replaced (repacked into a
// buffer, then copied into the block) and against one plain copy of the
// sent bytes (what memory allows).
void SendReference(unsigned width, unsigned height) {
    std::vector<unsigned char> frame(
        Canvas::FrameBytes(static_cast<int>(width), static_cast<int>(height)), 90);
    const std::size_t sentBytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<unsigned char> buffer(sentBytes), copy(sentBytes);
    zepVideoInfo format{static_cast<int32_t>(width), static_cast<int32_t>(height), 1, 2};
    void* twoPass = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &format);
    zepSetDestAddress(twoPass, "localhost", kPort + 1);
    vantel::Encoder inPlace;
    StreamOutput output;
    std::vector<double> inPlaceMs, twoPassMs, copyMs;
    for (int i = 0; i < 31; ++i) {
        frame[static_cast<std::size_t>(i)] ^= 1;  // a new frame every time
        auto t0 = Clock::now();
        output.Send(inPlace, kPort + 2, width, height, frame.data(), frame.size());
        auto t1 = Clock::now();
        StreamOutput::Repack(frame.data(), width, height, buffer.data());
        zepEncode(twoPass, buffer.data());
        auto t2 = Clock::now();
        std::memcpy(copy.data(), buffer.data(), sentBytes);
        auto t3 = Clock::now();
        if (i == 0) continue;  // the blocks are made and faulted in first
        inPlaceMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        twoPassMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        copyMs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    inPlace.reset();
    zepDeleteEncoder(twoPass);
    const double a = bench::median(inPlaceMs);
    const double b = bench::median(twoPassMs);
    const double c = bench::median(copyMs);
    std::printf(
        "  stream send alone: %.2f ms repacked into the block, %.2f ms repacked then copied "
        "(%.2f x), one plain copy %.2f ms (%.2f x; median of 30)\n",
        a, b, a / b, c, a / c);
}

// Fresh memory for a decoded frame: a mapping of its own for each frame,
// kept while the next ones are made, as the cache grows; written once with
// a fault at every first touch of a page (4 KiB pages, and with huge pages
// offered), or with its pages put in place when it is mapped (as the
// decode-ahead maps its frames), against the same bytes written again once
// touched. In turn, frame by frame: the floor of keeping a frame on this
// machine.
void FreshMemoryReference(std::size_t bytes) {
    const std::size_t length = (bytes + 4095) / 4096 * 4096;
    enum { kTouched, kHuge, kPopulated, kWays };
    std::vector<double> fresh[kWays];
    std::vector<double> rewritten;
    std::vector<void*> kept;
    for (int i = 0; i < 120; ++i) {
        const int way = i % kWays;
        const auto t0 = Clock::now();
        void* area =
            mmap(nullptr, length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | (way == kPopulated ? MAP_POPULATE : 0), -1, 0);
        if (area == MAP_FAILED) break;
        kept.push_back(area);
        if (way == kHuge) madvise(area, length, MADV_HUGEPAGE);
        std::memset(area, i, bytes);
        fresh[way].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (way != kTouched) continue;
        const auto t1 = Clock::now();
        std::memset(area, i + 1, bytes);
        rewritten.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    for (void* area : kept) munmap(area, length);
    if (fresh[kPopulated].empty()) return;
    const double touched = bench::median(rewritten);
    std::printf(
        "  fresh frame memory: %.2f ms a frame first touched (%.2f ms with huge pages "
        "offered, %.2f ms with its pages put in at mapping: %.2f x), %.2f ms written again "
        "(%.1f x; median of 40)\n",
        bench::median(fresh[kTouched]), bench::median(fresh[kHuge]),
        bench::median(fresh[kPopulated]),
        bench::median(fresh[kPopulated]) / bench::median(fresh[kTouched]), touched,
        bench::median(fresh[kTouched]) / touched);
}

// mpv decoding the clip with no output, as fast as it can. Its start-up
// (about 1.5 s here, most of it waiting) is measured with one frame and
// taken off.
void MpvReference(const fs::path& clip, unsigned frames) {
    const auto timed = [&](const std::string& options) -> double {
        const std::string cmd =
            "timeout 120 mpv --no-config --really-quiet --untimed --vo=null --ao=null "
            "--no-audio " +
            options + " '" + clip.string() + "' >/dev/null 2>&1";
        const double t = bench::wallNow();
        if (std::system(cmd.c_str()) != 0) return -1.0;
        return bench::wallNow() - t;
    };
    const double startup = timed("--frames=1");
    for (const bool backwards : {false, true}) {
        const double seconds = timed(backwards ? "--play-dir=- --start=100%" : "");
        if (seconds < 0 || startup < 0)
            std::printf("  mpv %s: failed\n", backwards ? "backwards" : "forwards");
        else
            std::printf("  mpv %s: %.0f frames/s (%u frames in %.1f s less %.1f s start-up)\n",
                        backwards ? "backwards" : "forwards", frames / (seconds - startup), frames,
                        seconds, startup);
    }
}

void Run() {
    const char* dirArg = std::getenv("TAMBER_BENCH_CLIPS");
    const fs::path dir = dirArg ? dirArg : "/tmp/tamber-bench-stage";
    const std::string h264 =
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 250 -bf 3 "
        "-x264-params scenecut=0";
    // HAP: intra-only, its frames kept as their DXT1 textures; 20 s clips.
    const std::string hap = "-c:v hap -format hap";
    struct ClipRun {
        std::string file;
        std::string source;
        int frames;
        std::vector<std::string> scripts;  // their names; empty: all
        std::string codecArgs;
    };
    // Rows of clips as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const std::vector<ClipRun> clips = {
        {"stage-1080p30.mp4", "testsrc2=size=1920x1080:rate=30", 600, {}, h264},
        {"stage-1080p25.mp4", "testsrc2=size=1920x1080:rate=25", 500, {"forwards 1x"}, h264},
        {"stage-1080p60.mp4", "testsrc2=size=1920x1080:rate=60", 600, {"forwards 1x"}, h264},
        {"stage-2160p30.mp4", "testsrc2=size=3840x2160:rate=30", 300, {"forwards 1x"}, h264},
        {"stage-2160p30-hap.mov", "testsrc2=size=3840x2160:rate=30", 600,
         {"forwards 1x", "scratch +-2 s at 1 Hz"}, hap},
        {"stage-1080p60-hap.mov", "testsrc2=size=1920x1080:rate=60", 1200, {"forwards 1x"}, hap},
    };
    // clang-format on
    auto* w = new EditorWindow("Tamber", wxSize(1280, 800));
    w->Show(true);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!w->m_canvas->IsShownOnScreen() && Clock::now() < until) RunEventLoop(0.05);
    RunEventLoop(0.5);
    w->Model().SetStream(true, kPort);
    w->Model().Play(true);
    std::size_t clipsToRun = clips.size();

    // The switch runs: from one 1080p30 clip to another while playing.
    const fs::path switchFrom = dir / clips[0].file;
    const fs::path switchTo = dir / "stage-1080p30-next.mp4";
    if (!s_only || std::string("switch").find(s_only) != std::string::npos) {
        if (bench::makeClip(switchFrom, clips[0].source, clips[0].frames, h264) &&
            bench::makeClip(switchTo, "smptehdbars=size=1920x1080:rate=30", 300, h264)) {
            std::printf("switch %s -> %s, %u cores:\n", switchFrom.c_str(), switchTo.c_str(),
                        std::thread::hardware_concurrency());
            for (const bool openNext : {false, true}) {
                CloseVideo(w);
                testsupport::resetPeakResident();
                RunSwitch(w, switchFrom, switchTo, openNext);
            }
        }
        if (s_only) clipsToRun = 0;
    }

    for (const ClipRun& c : clips) {
        if (clipsToRun-- == 0) break;
        const fs::path clip = dir / c.file;
        if (!bench::makeClip(clip, c.source, c.frames, c.codecArgs)) {
            std::printf("cannot make %s\n", clip.c_str());
            continue;
        }
        std::printf("%s (%d frames), %u cores, %.0f s per run, budget %.0f MB:\n", clip.c_str(),
                    c.frames, std::thread::hardware_concurrency(), s_runSeconds,
                    FrameAhead::MemoryBudget(0.25) / 1048576.0);
        std::fflush(stdout);
        std::vector<Script> scripts = Scripts();
        if (!c.scripts.empty())
            scripts.erase(std::remove_if(scripts.begin(), scripts.end(),
                                         [&](const Script& s) {
                                             return std::find(c.scripts.begin(), c.scripts.end(),
                                                              s.name) == c.scripts.end();
                                         }),
                          scripts.end());
        std::size_t clipBytes = 0;
        if (void* video = qlOpen(clip.wstring().c_str())) {
            clipBytes = std::size_t{qlGetFrameCount(video)} * qlGetFrameByteSize(video);
            qlClose(video);
        }
        const std::size_t warm = std::min(clipBytes, FrameAhead::MemoryBudget(0.25));
        for (const Script& s : scripts) {
            if (s_only && (c.file + " " + s.name).find(s_only) == std::string::npos) continue;
            // The last run's frames go first, and the warm-up's memory is
            // not counted in this run's peak.
            CloseVideo(w);
            if (!std::getenv("TAMBER_BENCH_COLD")) WarmMemory(warm);
            testsupport::resetPeakResident();
            RunScript(w, clip, s);
        }
        // The references belong to runs of the whole clip.
        if (s_only && c.file.find(s_only) == std::string::npos) continue;
        // The references, with no video open in the window.
        CloseVideo(w);
        MpvReference(clip, static_cast<unsigned>(c.frames));
        MoviraReference(clip);
        if (void* video = qlOpen(clip.wstring().c_str())) {
            const int width = static_cast<int>(qlGetWidth(video));
            const int height = static_cast<int>(qlGetHeight(video));
            CanvasReference(w, width, height, qlGetFrameRate(video));
            UploadReference(w, width, height);
            SendReference(qlGetWidth(video), qlGetHeight(video));
            FreshMemoryReference(qlGetFrameByteSize(video));
            qlClose(video);
        }
        std::fflush(stdout);
    }
    w->Destroy();
    RunEventLoop(0.2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) setenv("TAMBER_BENCH_CLIPS", argv[1], 1);
    if (argc > 2) s_runSeconds = std::atof(argv[2]);
    if (argc > 3) s_only = argv[3];
    const fs::path scratch = bench::useScratchHome("tamber-stage-bench");

    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (no display? run under xvfb-run -a)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxLog::SetActiveTarget(new QuietLog);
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
