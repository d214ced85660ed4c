#pragma once
// Playing, free of any toolkit: the engine holds the frame clock and picks
// the frame each tick shows from the performance model (the open video, the
// mode, the slider, the tempo, the global store's current sequence). The
// window's timers hand it the time and show what it reports.
//
// Everything here is called on the GUI thread.

#include <cstdint>
#include <functional>

#include "FrameClock.h"

class Performance;

// The two clocks as one tick reads them, once.
struct EngineNow {
    uint32_t tickMs = 0;    // the monotonic millisecond counter (the "FPS:" line)
    double clipTime = 0.0;  // the clip clock, seconds (the phase)
};

class PlaybackEngine {
public:
    explicit PlaybackEngine(Performance& model) : m_model(model) {}
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // What a tick at now sees of the model. While playing, its mapping
    // opens the global store when it is not open yet (a store that failed
    // to open is tried again at every playing tick).
    TickInputs Inputs(const EngineNow& now);

    // One timer tick at now: the frame shown, m_position moved in the
    // current mode, the frames-per-second line once a second. pick: the
    // frame actually at hand for the one due (TickInputs::pick); empty:
    // the due one.
    TickResult Tick(const EngineNow& now, std::function<uint32_t(uint32_t)> pick = {});

    // The frame shown last (the clock's).
    uint32_t LastFrame() const { return m_clock.LastFrame(); }
    // What the last tick saw.
    const TickInputs& LastInputs() const { return m_in; }

private:
    Performance& m_model;
    FrameClock m_clock;
    TickInputs m_in;
};
