// The performance model on its own, without any toolkit: what its actions
// do to the clock values, the frame, the stores, and what its listener is
// told.

#include <unistd.h>

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "FrameClock.h"
#include "Performance.h"
#include "TempDir.h"
#include "clips.h"
#include "kestrine.hpp"

namespace fs = std::filesystem;
using testsupport::InFolder;

namespace {

// Everything the view is told, in order, as text.
class Recorder : public PerformanceListener {
public:
    std::vector<std::string> told;

    void TempoChanged(const std::string& text) override { told.push_back("tempo " + text); }
    void GlobalStoreChanged(void* store) override { told.push_back(Store("global", store)); }
    void MediaStoreChanged(void* store) override { told.push_back(Store("media", store)); }
    void SequenceChanged() override { told.push_back("sequence"); }
    void PlayingChanged(bool playing) override { told.push_back(playing ? "play" : "stop"); }
    void BeatCountChanged(int count) override { told.push_back("beats " + std::to_string(count)); }
    void FrameChanged(int frame) override { told.push_back("frame " + std::to_string(frame)); }
    void FrameRangeChanged(int min, int max) override {
        told.push_back("frames " + std::to_string(min) + ".." + std::to_string(max));
    }
    void RangeChanged(int start, int end) override {
        told.push_back("range " + std::to_string(start) + ".." + std::to_string(end));
    }
    void StreamChanged(bool on, int port) override {
        told.push_back(std::string(on ? "stream on " : "stream off ") + std::to_string(port));
    }
    void EditOptionsChanged(const EditOptions& o) override {
        told.push_back("options " + std::to_string(o.setY) + std::to_string(o.interpolation) +
                       std::to_string(o.lengthSelection) + std::to_string(o.setLength) +
                       std::to_string(o.loop) + std::to_string(o.random));
    }
    void TempoSourceChanged(TempoSource source) override {
        told.push_back("source " + std::to_string(static_cast<int>(source)));
    }
    void QuantizeChanged(Quantize mode) override {
        told.push_back("quantize " + std::to_string(static_cast<int>(mode)));
    }

private:
    static std::string Store(const char* which, void* store) {
        return std::string(which) + (store ? " opened" : " closed");
    }
};

struct Tap {
    double t;
};
struct Bpm {
    double bpm;
    double t;
};
struct Clear {};
using ClockAction = std::variant<Tap, Bpm, Clear>;

struct ClockStep {
    ClockAction action;
    const char* told;  // what the view hears; null: nothing
    double period;
    double origin;
    double tapCount;
    double lastTap;
};

struct ClockCase {
    const char* name;
    std::vector<ClockStep> steps;
};

}  // namespace

// Catches an action that changes the wrong clock value, tells the view a
// tempo it did not set (or none when it did), or a tempo sent from outside
// that does not restart the tap run the way a tapped one does.
TEST(PerformanceModel, ClockActionsSetTheClockAndTellTheTempo) {
    const ClockCase cases[] = {
        {"FiveTapsSetTheTempo",
         {{Tap{10.0}, nullptr, 0, 10.0, 0, 10.0},
          {Tap{10.5}, nullptr, 0, 10.0, 1, 10.5},
          {Tap{11.0}, nullptr, 0, 10.0, 2, 11.0},
          {Tap{11.5}, nullptr, 0, 10.0, 3, 11.5},
          {Tap{12.0}, "tempo 120.00", 0.5, 10.0, 4, 12.0}}},
        {"SentTempoThenATapContinuesItsRun",
         {{Bpm{90.0, 50.0}, "tempo 90.00", 60.0 / 90.0, 50.0, 0, 50.0},
          {Tap{50.4}, nullptr, 60.0 / 90.0, 50.0, 1, 50.4}}},
        {"LateTapMovesBeatZeroAndKeepsThePeriod",
         {{Bpm{120.0, 5.0}, "tempo 120.00", 0.5, 5.0, 0, 5.0},
          {Tap{9.0}, nullptr, 0.5, 9.0, 0, 9.0}}},
        {"ClearGoesFreeRunningAndKeepsBeatZero",
         {{Bpm{60.0, 3.0}, "tempo 60.00", 1.0, 3.0, 0, 3.0},
          {Clear{}, "tempo 0.0", 0.0, 3.0, 0, 3.0}}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder view;
        Performance model;
        model.AddListener(&view);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const ClockStep& s = c.steps[i];
            view.told.clear();
            if (const Tap* tap = std::get_if<Tap>(&s.action)) model.Tap(tap->t);
            if (const Bpm* bpm = std::get_if<Bpm>(&s.action)) model.SetBpm(bpm->bpm, bpm->t);
            if (std::holds_alternative<Clear>(s.action)) model.ClearBeat();
            EXPECT_EQ(view.told,
                      s.told ? std::vector<std::string>{s.told} : std::vector<std::string>{});
            EXPECT_NEAR(model.Clock().beatPeriod, s.period, 1e-12);
            EXPECT_DOUBLE_EQ(model.Clock().beatOrigin, s.origin);
            EXPECT_DOUBLE_EQ(model.Clock().tapCount, s.tapCount);
            EXPECT_DOUBLE_EQ(model.Clock().lastTapTime, s.lastTap);
        }
    }
}

// Catches a tempo change at hand that makes the picture jump (the phase at
// that moment not kept), a tempo past 20..999, a resync that moves the bar
// (more than half a beat) and a restart not at phase 0; without a tempo
// nothing changes.
TEST(PerformanceModel, TempoAtHandKeepsThePhase) {
    enum class Do { Faster, Slower, Double, Half, Resync, Restart };
    const struct {
        const char* name;
        double bpm;  // set at t = 10 first; 0: no tempo
        Do action;
        double t;
        const char* told;
        double period, origin;
    } cases[] = {
        {"Double", 120, Do::Double, 11.0, "tempo 240.00", 0.25, 10.5},
        {"Half", 120, Do::Half, 11.0, "tempo 60.00", 1.0, 9.0},
        {"Faster", 120, Do::Faster, 11.0, "tempo 121.20", 60.0 / 121.2, 11.0 - 2 * 60.0 / 121.2},
        {"Slower", 120, Do::Slower, 10.0, "tempo 118.81", 60.0 / (120 / 1.01), 10.0},
        {"DoubleStopsAt999", 990, Do::Double, 10.0, "tempo 999.00", 60.0 / 999, 10.0},
        {"HalfStopsAt20", 30, Do::Half, 10.0, "tempo 20.00", 3.0, 10.0},
        {"ResyncBack", 120, Do::Resync, 11.2, nullptr, 0.5, 10.2},
        {"ResyncOn", 120, Do::Resync, 11.4, nullptr, 0.5, 9.9},
        {"Restart", 120, Do::Restart, 11.3, nullptr, 0.5, 11.3},
        {"NoTempoDouble", 0, Do::Double, 11.0, nullptr, 0.0, 0.0},
        {"NoTempoRestart", 0, Do::Restart, 11.0, nullptr, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder view;
        Performance model;
        model.AddListener(&view);
        if (c.bpm > 0) model.SetBpm(c.bpm, 10.0);
        const double phaseBefore = c.bpm > 0 ? FrameClock::BeatPhase(c.t, model.Clock().beatOrigin,
                                                                     model.Clock().beatPeriod, 8)
                                             : 0;
        view.told.clear();
        switch (c.action) {
        case Do::Faster: model.NudgeTempo(true, c.t); break;
        case Do::Slower: model.NudgeTempo(false, c.t); break;
        case Do::Double: model.ScaleTempo(2.0, c.t); break;
        case Do::Half: model.ScaleTempo(0.5, c.t); break;
        case Do::Resync: model.Resync(c.t); break;
        case Do::Restart: model.Restart(c.t); break;
        }
        EXPECT_EQ(view.told,
                  c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        EXPECT_NEAR(model.Clock().beatPeriod, c.period, 1e-9);
        EXPECT_NEAR(model.Clock().beatOrigin, c.origin, 1e-9);
        const bool scales = c.action != Do::Resync && c.action != Do::Restart;
        if (c.bpm > 0 && scales) {
            EXPECT_NEAR(
                FrameClock::BeatPhase(c.t, model.Clock().beatOrigin, model.Clock().beatPeriod, 8),
                phaseBefore, 1e-9);
        }
    }
}

// Catches two clocks followed at once (a source chosen that does not leave
// the one before), a source that is told again when chosen again, and a
// beat lost when the source is left.
TEST(PerformanceModel, OneTempoSourceAtATime) {
    const struct {
        TempoSource chosen;
        std::vector<std::string> told;
    } steps[] = {
        {TempoSource::Link, {"source 1"}},
        {TempoSource::Link, {}},
        {TempoSource::MidiClock, {"source 2"}},
        {TempoSource::Timecode, {"source 3"}},
        {TempoSource::Link, {"source 1"}},
        {TempoSource::Own, {"source 0"}},
        {TempoSource::Own, {}},
    };
    Recorder view;
    Performance model;
    model.AddListener(&view);
    EXPECT_EQ(model.Source(), TempoSource::Own);
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.chosen));
        view.told.clear();
        if (step.chosen == TempoSource::Link) model.FollowTempo(150.0, 2.0);
        view.told.clear();
        model.SetTempoSource(step.chosen);
        EXPECT_EQ(view.told, step.told);
        EXPECT_EQ(model.Source(), step.chosen);
    }
    // The clock goes on with the tempo the session gave last.
    EXPECT_NEAR(model.Clock().beatPeriod, 60.0 / 150.0, 1e-12);
    EXPECT_EQ(model.TempoText(), "150.00");
}

// Catches a restart without a tempo that does nothing (the free-running
// phase going on from where the clip clock has it), one that puts phase 0
// anywhere but at its moment, and one that leaves a tempo set afterwards
// off its own beat 0.
TEST(PerformanceModel, RestartWhileFreeRunningPutsPhaseZeroAtItsMoment) {
    // 40 frames at 10 per second: a 4 s turn.
    TickInputs in;
    in.hasVideo = true;
    in.frameCount = 40;
    in.frameRate = 10.0;
    in.playing = true;
    Performance model;
    ASSERT_EQ(model.Clock().beatPeriod, 0.0);
    EXPECT_NEAR(FrameClock::PlayingPhase(in, model.Clock(), 13.0), 0.25, 1e-12);
    model.Restart(13.0);
    EXPECT_EQ(model.Clock().beatPeriod, 0.0) << "a restart set a tempo";
    const struct {
        double t;
        double phase;
    } after[] = {{13.0, 0.0},
                 {14.0, 0.25},
                 {16.0, 0.75},
                 {17.0, 0.0},
                 {22.0, 0.25},
                 // A moment just before it is the end of the turn before.
                 {12.0, 0.75}};
    for (const auto& a : after) {
        SCOPED_TRACE(a.t);
        EXPECT_NEAR(FrameClock::PlayingPhase(in, model.Clock(), a.t), a.phase, 1e-12);
    }
    // A tempo counts from its own beat 0, whatever the restart left.
    model.SetBpm(120.0, 20.0);
    EXPECT_NEAR(FrameClock::PlayingPhase(in, model.Clock(), 21.0), 2.0 / 8.0, 1e-12);
}

// Catches a position mapped onto the wrong frame or outside the slider's
// range, a beat count or play change the view is not told, and a stream
// change that loses its port.
TEST(PerformanceModel, ControlActionsTellTheViewWhatToShow) {
    Recorder view;
    Performance model;
    model.AddListener(&view);
    model.SetFrameRange(0, 99);
    const struct {
        double position;
        int frame;
    } positions[] = {{0.5, 50}, {0.25, 25}, {1.0, 99}, {1.7, 99}, {-0.3, 0}, {0.0, 0}};
    int before = model.Frame();
    for (const auto& p : positions) {
        SCOPED_TRACE(p.position);
        view.told.clear();
        model.SetPosition(p.position);
        EXPECT_EQ(model.Frame(), p.frame);
        // The same frame again is no change, and tells nothing.
        EXPECT_EQ(view.told, p.frame == before
                                 ? std::vector<std::string>{}
                                 : std::vector<std::string>{"frame " + std::to_string(p.frame)});
        before = p.frame;
    }

    view.told.clear();
    model.SetBeatCount(3);
    model.Play(true);
    model.SetStream(true, 9100);
    model.SetStream(false, std::nullopt);
    model.Play(false);
    EXPECT_EQ(model.BeatCount(), 3);
    EXPECT_FALSE(model.IsPlaying());
    EXPECT_EQ(view.told, (std::vector<std::string>{"beats 3", "play", "stream on 9100",
                                                   "stream off 9100", "stop"}));
}

// Catches a keyframe jump to the wrong frame (or any jump for an unknown
// name), a sequence loaded from the wrong store or not copied into the one
// playback follows, a media store not made beside the video, and a view not
// told of stores and loaded sequences.
TEST(PerformanceModel, SequencesAndKeyframesFromGeneratedStores) {
    testsupport::TempDir dir("performance");
    const InFolder here(dir.path());
    const fs::path clip = testsupport::makeClip(dir.path(), "clip", {32, 24, 40});

    Recorder view;
    {
        Performance model;
        model.AddListener(&view);
        ASSERT_TRUE(model.OpenVideo(clip.wstring()));
        EXPECT_EQ(model.FrameMax(), 39);
        void* media = model.GetMediaStore();
        void* global = model.GetGlobalStore();
        ASSERT_NE(media, nullptr);
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(view.told, (std::vector<std::string>{"frames 0..39", "media closed",
                                                       "media opened", "global opened"}));

        ASSERT_TRUE(tbAddKeyFrame(media, L"quarter", 0.25));
        ASSERT_TRUE(tbAddKeyFrame(media, L"late", 0.9));
        // The global store's sequence "g" rises to 0.3; the media store's
        // "m" to 0.7. Each is told apart by its step 0's end.
        tbGetCurrentSeqData(global)->steps[0].endPos = 0.3;
        ASSERT_TRUE(tbSaveSequence(global, L"g"));
        tbGetCurrentSeqData(media)->steps[0].endPos = 0.7;
        ASSERT_TRUE(tbSaveSequence(media, L"m"));
        tbGetCurrentSeqData(global)->steps[0].endPos = 0.5;

        const struct {
            const wchar_t* name;
            bool keyframe;  // JumpToKeyframe, else LoadSequence
            std::vector<std::string> told;
            int frame;      // afterwards
            double endPos;  // the global current sequence's step 0 afterwards
        } cases[] = {
            {L"quarter", true, {"frame 10"}, 10, 0.5}, {L"late", true, {"frame 36"}, 36, 0.5},
            {L"nowhere", true, {}, 36, 0.5},           {L"m", false, {"sequence"}, 36, 0.7},
            {L"g", false, {"sequence"}, 36, 0.3},      {L"nothing", false, {}, 36, 0.3},
            {L"quarter", false, {}, 36, 0.3},  // a keyframe is no sequence
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
            view.told.clear();
            if (c.keyframe)
                model.JumpToKeyframe(c.name);
            else
                model.LoadSequence(c.name);
            EXPECT_EQ(view.told, c.told);
            EXPECT_EQ(model.Frame(), c.frame);
            EXPECT_DOUBLE_EQ(tbGetCurrentSeqData(global)->steps[0].endPos, c.endPos);
        }
    }
    // The model saved both stores when it went.
    EXPECT_TRUE(fs::exists(dir / "clip.xml"));
    EXPECT_TRUE(fs::exists(dir / "GLOBAL.xml"));
}

// Catches cues counted from 0 or in another order than the store's, a cue
// past the last that loads or jumps anyway, and a sequence cue that reads
// the video's store.
TEST(PerformanceModel, CuesByNumberInStoreOrder) {
    testsupport::TempDir dir("performance-cues");
    const InFolder here(dir.path());
    const fs::path clip = testsupport::makeClip(dir.path(), "clip", {32, 24, 40});
    Recorder view;
    Performance model;
    model.AddListener(&view);
    ASSERT_TRUE(model.OpenVideo(clip.wstring()));
    void* media = model.GetMediaStore();
    void* global = model.GetGlobalStore();
    ASSERT_NE(media, nullptr);
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(tbAddKeyFrame(media, L"half", 0.5));
    ASSERT_TRUE(tbAddKeyFrame(media, L"quarter", 0.25));
    for (const auto& [name, end] : {std::pair{L"verse", 0.2}, {L"chorus", 0.4}, {L"bridge", 0.6}}) {
        tbGetCurrentSeqData(global)->steps[0].endPos = end;
        ASSERT_TRUE(tbSaveSequence(global, name));
    }
    tbGetCurrentSeqData(media)->steps[0].endPos = 0.9;
    ASSERT_TRUE(tbSaveSequence(media, L"own"));
    ASSERT_EQ(tbGetSequenceCount(global), 3);
    // The end of step 0 the store's number-th sequence holds.
    std::vector<double> ends;
    for (int i = 0; i < 3; ++i) {
        wchar_t name[50];
        ASSERT_TRUE(tbGetSequenceName(global, i, name, 50));
        ASSERT_TRUE(tbLoadSequence(global, name));
        ends.push_back(tbGetCurrentSeqData(global)->steps[0].endPos);
    }
    tbGetCurrentSeqData(global)->steps[0].endPos = 0.0;
    const struct {
        bool keyframe;
        int number;
        std::vector<std::string> told;
        int frame;
        double endPos;
    } cases[] = {
        {false, 2, {"sequence"}, 0, ends[1]},
        {false, 1, {"sequence"}, 0, ends[0]},
        {false, 3, {"sequence"}, 0, ends[2]},
        {false, 4, {}, 0, ends[2]},  // no fourth: the video's "own" is not it
        {true, 2, {"frame 10"}, 10, ends[2]},
        {true, 1, {"frame 20"}, 20, ends[2]},
        {true, 3, {}, 20, ends[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.keyframe ? "keyframe " : "sequence ") + std::to_string(c.number));
        view.told.clear();
        if (c.keyframe)
            model.JumpToKeyframeNumber(c.number);
        else
            model.LoadSequenceNumber(c.number);
        EXPECT_EQ(view.told, c.told);
        EXPECT_EQ(model.Frame(), c.frame);
        EXPECT_DOUBLE_EQ(tbGetCurrentSeqData(global)->steps[0].endPos, c.endPos);
    }
}

// Catches a clip named like the global store (GLOBAL.avi in the current
// folder) whose store is opened twice: the copy saved last at the end would
// drop what the other held. Also catches a store switch that closes the
// global store with the video's, and a media sequence that does not load
// when the one store's buffer is both current sequences.
TEST(PerformanceModel, ClipNamedLikeTheGlobalStoreSharesIt) {
    testsupport::TempDir dir("performance");
    const InFolder here(dir.path());
    const fs::path clip = testsupport::makeClip(dir.path(), "GLOBAL", {32, 24, 4});
    const fs::path other = testsupport::makeClip(dir.path(), "other", {32, 24, 4});
    {
        Performance model;
        void* global = model.GetGlobalStore();
        ASSERT_TRUE(model.OpenVideo(clip.wstring()));
        ASSERT_EQ(model.GetMediaStore(), global);
        ASSERT_TRUE(tbAddKeyFrame(global, L"2", 0.5));
        tbGetCurrentSeqData(global)->steps[0].endPos = 0.25;
        ASSERT_TRUE(tbSaveSequence(global, L"quarter"));
        tbGetCurrentSeqData(global)->steps[0].endPos = 0.75;
        model.LoadSequence(L"quarter");
        EXPECT_EQ(tbGetCurrentSeqData(global)->steps[0].endPos, 0.25);

        // Another clip: the video's store goes, the global store stays.
        ASSERT_TRUE(model.OpenVideo(other.wstring()));
        ASSERT_NE(model.GetMediaStore(), global);
        EXPECT_EQ(model.GetGlobalStore(), global);
        EXPECT_EQ(tbGetKeyFrameCount(global), 1);
        ASSERT_TRUE(model.OpenVideo(clip.wstring()));
        ASSERT_EQ(model.GetMediaStore(), global);
        ASSERT_TRUE(tbSaveSequence(model.GetMediaStore(), L"media"));
    }
    const kestrine::Store store = kestrine::Store::open(L"GLOBAL.xml", 25.0, 0);
    ASSERT_TRUE(store);
    EXPECT_EQ(tbGetKeyFrameCount(store.get()), 1);
    EXPECT_EQ(tbGetSequenceCount(store.get()), 2);
}

// Catches a media store switched for another spelling of the same file, or
// kept for another file (case counts), and a view not told of the switch.
TEST(PerformanceModel, MediaStoreFollowsTheFile) {
    testsupport::TempDir dir("performance");
    const InFolder here(dir.path());
    const fs::path clip = testsupport::makeClip(dir / "v", "clip", {32, 24, 3});
    fs::create_directories(dir / "v" / "sub");
    fs::copy_file(clip, dir / "v" / "CLIP.avi");
    const struct {
        fs::path path;
        bool switched;
    } cases[] = {
        {clip, true},
        {dir / "v" / "." / "clip.avi", false},
        {dir / "v" / "sub" / ".." / "clip.avi", false},
        {fs::path("v") / "clip.avi", false},
        {dir / "v" / "CLIP.avi", true},
        {clip, true},
    };
    Recorder view;
    Performance model;
    model.AddListener(&view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ASSERT_TRUE(model.OpenVideo(c.path.wstring()));
        view.told.clear();
        ASSERT_NE(model.GetMediaStore(), nullptr);
        const std::vector<std::string> switched = {"media closed", "media opened"};
        EXPECT_EQ(view.told, c.switched ? switched : std::vector<std::string>{});
    }
    view.told.clear();
    model.ForgetMediaStore();
    EXPECT_EQ(model.MediaStoreIfOpen(), nullptr);
    EXPECT_EQ(view.told, std::vector<std::string>{"media closed"});
}

// Catches a wrong store name for a video: the extension replaced, never a
// dot in a folder's name or a hidden file's leading dot taken for one.
TEST(PerformanceModel, StorePathAndNormalPath) {
    const struct {
        const wchar_t* video;
        const wchar_t* store;
    } names[] = {
        {L"/d/clip.avi", L"/d/clip.xml"},   {L"/d/noext", L"/d/noext.xml"},
        {L"/d.x/noext", L"/d.x/noext.xml"}, {L"/d/.hidden", L"/d/.hidden.xml"},
        {L"/d/a.b.c", L"/d/a.b.xml"},       {L"rel.mp4", L"rel.xml"},
    };
    for (const auto& n : names) EXPECT_EQ(WithExtension(n.video, L"xml"), n.store);

    testsupport::TempDir dir("performance");
    const InFolder here(dir.path());
    const std::wstring cwd = fs::current_path().wstring();
    const struct {
        const wchar_t* path;
        std::wstring normal;
    } paths[] = {
        {L"/a/./b", L"/a/b"}, {L"/a/b/../c", L"/a/c"},  {L"//a//b/", L"/a/b"},
        {L"/..", L"/"},       {L"x/../y", cwd + L"/y"}, {L"/A/b", L"/A/b"},
    };
    for (const auto& p : paths) EXPECT_EQ(NormalPath(p.path), p.normal);
}

namespace {

struct ActionStep {
    const char* what;
    std::function<void(Performance&)> act;
    std::vector<std::string> told;  // what each listener hears
};

}  // namespace

// Catches an action that tells nothing for a change, tells twice, or tells
// for a change that is none; a value not clamped to the command's range;
// range marks taken while playing; a port change that loses the stream
// state; a tempo from elsewhere that is not clamped or takes not a number;
// and a listener told after it was removed.
TEST(PerformanceModel, EveryChangeIsToldOnceAndANoOpNever) {
    const ActionStep steps[] = {
        {"play", [](Performance& m) { m.Play(true); }, {"play"}},
        {"play again", [](Performance& m) { m.Play(true); }, {}},
        {"stop", [](Performance& m) { m.Play(false); }, {"stop"}},
        {"beat count below 1", [](Performance& m) { m.SetBeatCount(0); }, {"beats 1"}},
        {"beat count above 100", [](Performance& m) { m.SetBeatCount(500); }, {"beats 100"}},
        {"beat count as it is", [](Performance& m) { m.SetBeatCount(100); }, {}},
        {"stream on", [](Performance& m) { m.SetStream(true, std::nullopt); }, {"stream on 0"}},
        {"stream on a port beyond",
         [](Performance& m) { m.SetStream(true, 70000); },
         {"stream on 65535"}},
        {"port as it is", [](Performance& m) { m.SetPort(65535); }, {}},
        {"port below 0 while on", [](Performance& m) { m.SetPort(-5); }, {"stream on 0"}},
        {"stream off", [](Performance& m) { m.SetStream(false, std::nullopt); }, {"stream off 0"}},
        {"stream off again", [](Performance& m) { m.SetStream(false, std::nullopt); }, {}},
        {"frame beyond the range", [](Performance& m) { m.SetFrame(150); }, {"frame 100"}},
        {"a shorter range",
         [](Performance& m) { m.SetFrameRange(0, 39); },
         {"frames 0..39", "frame 39"}},
        {"frame below it", [](Performance& m) { m.SetFrame(-3); }, {"frame 0"}},
        {"range end",
         [](Performance& m) {
             m.SetFrame(30);
             m.MarkRangeEnd();
         },
         {"frame 30", "range 0..30"}},
        {"range start",
         [](Performance& m) {
             m.SetFrame(10);
             m.MarkRangeStart();
         },
         {"frame 10", "range 10..30"}},
        {"range start again", [](Performance& m) { m.MarkRangeStart(); }, {}},
        {"range end while playing",
         [](Performance& m) {
             m.Play(true);
             m.MarkRangeEnd();
             m.Play(false);
         },
         {"play", "stop"}},
        {"range cut by a shorter clip",
         [](Performance& m) { m.SetFrameRange(0, 20); },
         {"frames 0..20", "range 10..20"}},
        {"loop", [](Performance& m) { m.SetLoop(true); }, {"options 125110"}},
        {"loop again", [](Performance& m) { m.SetLoop(true); }, {}},
        {"selections beyond the choices",
         [](Performance& m) {
             EditOptions options = m.Options();
             options.interpolation = 9;
             options.lengthSelection = -1;
             m.SetEditOptions(options);
         },
         {"options 150110"}},
        {"quantize on the bar",
         [](Performance& m) { m.SetQuantize(Quantize::Bar); },
         {"quantize 2"}},
        {"quantize as it is", [](Performance& m) { m.SetQuantize(Quantize::Bar); }, {}},
        {"quantize off", [](Performance& m) { m.SetQuantize(Quantize::Off); }, {"quantize 0"}},
        {"a tempo from elsewhere",
         [](Performance& m) { m.FollowTempo(150.0, 2.0); },
         {"tempo 150.00"}},
        {"the same tempo, beat 0 moved", [](Performance& m) { m.FollowTempo(150.0, 3.0); }, {}},
        {"a tempo beyond 999",
         [](Performance& m) { m.FollowTempo(5000.0, 1.0); },
         {"tempo 999.00"}},
        {"not a number", [](Performance& m) { m.FollowTempo(std::nan(""), 1.0); }, {}},
        {"clear beat", [](Performance& m) { m.ClearBeat(); }, {"tempo 0.0"}},
        {"clear beat again", [](Performance& m) { m.ClearBeat(); }, {}},
    };
    Performance model;
    Recorder first;
    Recorder second;
    model.AddListener(&first);
    model.AddListener(&second);
    model.AddListener(&first);  // once is enough
    for (const ActionStep& step : steps) {
        SCOPED_TRACE(step.what);
        first.told.clear();
        second.told.clear();
        step.act(model);
        EXPECT_EQ(first.told, step.told);
        EXPECT_EQ(second.told, step.told);
    }
    // The values as the steps left them.
    EXPECT_FALSE(model.IsPlaying());
    EXPECT_EQ(model.BeatCount(), 100);
    EXPECT_FALSE(model.IsStreaming());
    EXPECT_EQ(model.Port(), 0);
    EXPECT_EQ(model.Frame(), 10);
    EXPECT_EQ(model.RangeStart(), 10);
    EXPECT_EQ(model.RangeEnd(), 20);
    EXPECT_EQ(model.Options().interpolation, EditOptions::kInterpolations - 1);
    EXPECT_EQ(model.Options().lengthSelection, 0);
    EXPECT_EQ(model.Clock().beatPeriod, 0.0);
    EXPECT_EQ(model.Clock().beatOrigin, 1.0);

    model.RemoveListener(&second);
    first.told.clear();
    model.Play(true);
    EXPECT_EQ(first.told, std::vector<std::string>{"play"});
    EXPECT_TRUE(second.told.empty()) << "told after it was removed";
}
