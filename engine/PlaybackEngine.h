#pragma once
// Playing, free of any toolkit: the engine holds the frame clock, decodes
// the open clip ahead of it, paces the ticks and sends the shown picture to
// the stream (it owns the encoder), picking the frame each tick shows from
// the performance model (the open video, the mode, the slider, the tempo,
// the global store's current sequence). The window's timers hand it the
// time and show what it reports; how a frame is picked is decided here (and
// in FrameClock's arithmetic) alone.
//
// Everything here is called on the GUI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FrameAhead.h"
#include "FrameClock.h"
#include "FramePacer.h"
#include "Performance.h"
#include "StreamOutput.h"
#include "vantel.hpp"

// The two clocks as one tick reads them, once.
struct EngineNow {
    uint32_t tickMs = 0;    // the monotonic millisecond counter (the "FPS:" line)
    double clipTime = 0.0;  // the clip clock, seconds (the phase)
};

// What one tick changed, for the window to show.
struct EngineTick : TickResult {
    // The frame holds but the play cursor moved: redraw the overlay (at
    // most once a timer interval, and not just before a frame change,
    // which draws the cursor anyway).
    bool redrawCursor = false;
};

// Listens to the model: "Stream:" turned off (or onto another port) there
// deletes the encoder here.
class PlaybackEngine : private PerformanceListener {
public:
    explicit PlaybackEngine(Performance& model);
    // The decoder goes (its threads are reaped by FrameAhead::ReapRetired),
    // and the encoder.
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // ---- decoding ahead ----
    // Starts decoding the model's open video ahead, from the file at path
    // (the libraries' form of its name); budgetSetting: the frame memory
    // asked for, nothing for the default. Without an open video nothing is
    // decoded ahead and the ticks decode on the model's handle.
    void StartAhead(const wchar_t* path, std::optional<std::size_t> budgetSetting);
    // Before the model's video changes: the decoder of the old one goes.
    void StopAhead() { m_ahead.reset(); }
    // The decoder, null when none runs.
    FrameAhead* Ahead() const { return m_ahead.get(); }

    // ---- the next clip ----
    // Opens the clip at path (the libraries' form of its name) on a thread
    // of its own while the open one plays on, and then decodes it ahead
    // beside the open one, the frame budget shared between the two.
    // switchWhenOpen: it takes the open clip's place at the first frame
    // change once it has opened (SwitchToNext); else it waits for
    // SwitchToNext. Replaces a next clip opened or opening before.
    void OpenNext(const std::wstring& path, bool switchWhenOpen);
    // The next clip takes the open one's place: at the next frame change
    // while playing (once the frame it shows then is decoded, or
    // kSwitchWaitSeconds on), at the next tick while stopped; once it has
    // opened when it is still opening. False when there is no next clip.
    bool SwitchToNext();
    enum class NextState { None, Opening, Open };
    NextState Next() const;
    // The next clip's path while there is one.
    const std::wstring& NextPath() const { return m_nextPath; }
    // The next clip's decoder, null while it opens or without one.
    FrameAhead* NextAhead() const;
    // The path of the clip that has taken the open one's place since the
    // last call (the model holds it now; the media store has followed it),
    // once.
    std::optional<std::wstring> TakeSwitched() { return std::exchange(m_switched, {}); }
    // The path of a next clip that did not open, once; nothing changed.
    std::optional<std::wstring> TakeOpenFailure() { return std::exchange(m_openFailed, {}); }
    // How long a switch while playing waits (on the clip clock) for the
    // frame it lands on to be decoded before it shows a stand-in.
    static constexpr double kSwitchWaitSeconds = 0.5;

    // ---- the tick ----
    // What a tick at now sees of the model. While playing, its mapping
    // opens the global store when it is not open yet (a store that failed
    // to open is tried again at every playing tick).
    TickInputs Inputs(const EngineNow& now);

    // One timer tick at now: the frame shown (the nearest one decoded when
    // the due one is not at hand yet), the model's cursor moved in the current
    // mode, the frames-per-second line once a second. A frame reported
    // shown is the one ShownPixels holds from then on.
    EngineTick Tick(const EngineNow& now);
    // The picture shown, in Movira's frame layout at the video's size: the
    // decoder's shown frame, or without one the video's current frame;
    // null without a video.
    const unsigned char* ShownPixels() const;
    // The shown picture's bitmap once it is made, never made here (a HAP
    // frame drawn from its texture gets its bitmap from the decoder's
    // presenter); null until then.
    const unsigned char* ShownPixelsIfMade() const;
    // The shown frame in the compact form when it is drawn from its texture
    // (a HAP frame decoded ahead), else null; bytes: its size.
    FrameAhead::Pixels ShownCompact(std::size_t& bytes) const;

    // After the tick's drawing, drawnAt on the clip clock: tells the
    // decoder which frames the next ticks and the stored keyframes will
    // ask for, and foresees the next frame change. Returns the clip-clock
    // moment to wake the next tick at (the pace); nothing: the 30 ms timer
    // keeps time. paced: this tick is the one woken so.
    std::optional<double> LookAhead(double drawnAt, bool frameChanged, bool paced);

    // The frame due at clip time t while playing, through the global store
    // as it is open now (not opened here); nothing without it, or stopped.
    // The tick's own pick goes through the same FrameClock::DueAt.
    std::optional<uint32_t> FrameDueAt(double t) const;

    // Ticks that, playing, showed a neighbour of the frame due because the
    // due one was not decoded yet: the clip decodes slower than it plays.
    uint64_t LateFrames() const { return m_lateFrames; }

    // The frame shown last (the clock's).
    uint32_t LastFrame() const { return m_clock.LastFrame(); }
    // What the last tick saw.
    const TickInputs& LastInputs() const { return m_in; }
    // The clip-clock moment the last pace was set for, and the frame change
    // foreseen for it (when, and the frame its tick shows), if known.
    const std::optional<double>& NextWake() const { return m_nextWake; }
    const std::optional<FramePacer::Change>& NextChange() const { return m_nextChange; }

    // ---- the stream output ----
    // "Stream:" ticked or unticked in the model: unticking deletes the
    // encoder and clears the stream's trouble; ticking makes nothing yet.
    void StreamChanged(bool on, int port) override;
    // Sends a frame of the open video in Movira's layout (the shown
    // picture, or the analysis's frame without its marks) on the model's
    // port; false when it did not go out (tried again at the next frame).
    bool SendToStream(const unsigned char* pixels);
    // Sends the shown picture once its bitmap is made: shownNow for a tick
    // that showed a frame. One not made yet goes at a later tick, late,
    // rather than the tick making it; a frame shown meanwhile replaces it.
    // True when a frame was handed to the stream (sent or not).
    bool SendShownToStream(bool shownNow);
    StreamOutput& Stream() { return m_stream; }
    vantel::Encoder& Encoder() { return m_encoder; }

private:
    // The last tick's inputs mapping through store (the open global
    // store) only, never opening one.
    TickInputs OpenStoreInputs(void* store) const;

    struct Opening;
    struct NextClip;
    // The frame budget of each running decoder: shared between the open
    // clip's and the next clip's.
    std::size_t SharedBudget() const;
    // Takes the next clip in once its thread has opened it (or tells it
    // failed), and joins the threads of opens given up.
    void PollNext();
    // Whether the tick at now is the one to switch at.
    bool SwitchesAt(const EngineNow& now);
    // The next clip becomes the model's video and its decoder the one
    // shown from.
    void SwitchNow();
    // After the tick has drawn: the media store follows the clip, and what
    // the last switch replaced is freed on a thread of its own.
    void Retire();
    // Tells the next clip's decoder what a switch will ask of it.
    void WantNext();

    Performance& m_model;
    FrameClock m_clock;
    TickInputs m_in;

    std::unique_ptr<FrameAhead> m_ahead;
    // The budget setting read when the clip opened, and when the budget
    // was last asked again.
    std::optional<std::size_t> m_budgetSetting;
    std::chrono::steady_clock::time_point m_budgetCheckedAt;
    double m_lastChangeTime = 0.0;  // clip clock of the last frame change
    uint32_t m_lastDrawMs = 0;      // tick clock of the last tick that drew
    std::optional<double> m_nextWake;
    std::optional<FramePacer::Change> m_nextChange;
    // How late the paced ticks come after the moment set for them, and how
    // long a tick that changes the frame takes (running averages): the next
    // ticks' frames are foreseen from them.
    double m_wakeLate = 0.0;
    double m_changeSeconds = 0.0;
    uint64_t m_lateFrames = 0;

    vantel::Encoder m_encoder;
    StreamOutput m_stream;
    bool m_streamOwed = false;  // the shown frame waits for its bitmap

    std::unique_ptr<Opening> m_opening;               // the next clip while its thread opens it
    std::vector<std::unique_ptr<Opening>> m_givenUp;  // opens replaced before they ended
    std::unique_ptr<NextClip> m_next;                 // the next clip once open
    std::wstring m_nextPath;
    bool m_switchWanted = false;
    std::optional<double> m_switchWaitFrom;  // clip clock when the switch could first land
    bool m_showSwitched = false;             // the tick after a switch shows the new clip
    bool m_mediaStoreToFollow = false;
    std::unique_ptr<NextClip> m_retired;  // the clip a switch replaced
    std::optional<std::wstring> m_switched;
    std::optional<std::wstring> m_openFailed;
};
