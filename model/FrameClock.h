#pragma once
// The frame clock's arithmetic, free of any toolkit: which frame a timer tick
// shows, the frames-per-second line, and the tapped tempo.
//
// The performance model (Performance) keeps the clock values (m_position,
// m_lastTapTime, ...) to itself and changes them only through its actions;
// the arithmetic here works on a ClockState it is handed. The clock's own state
// (last frame, frames counted, start of the counting second) lives in one
// FrameClock object that the playback engine holds for as long as the
// window lives, so opening another video does not reset it. Time enters
// only as plain values, so tests drive it without waiting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The clock values of a performance (the model's m_position, m_lastTapTime, ...).
struct ClockState {
    double position = 0.0;        // m_position: phase of the last tick, 0..1
    double lastTapTime = 0.0;     // m_lastTapTime: clip-clock seconds of the last tap
    double tapCount = 0.0;        // m_tapCount: tap intervals in the current run
    double tapIntervalSum = 0.0;  // m_tapIntervalSum: seconds
    double beatPeriod = 0.0;      // m_beatPeriod: seconds; 0 = no tempo (free-running)
    double beatOrigin = 0.0;      // m_beatOrigin: clip-clock seconds of beat 0
    // Clip-clock seconds where the free-running phase is 0 (a restart
    // without a tempo moves it); 0 follows the clip clock as it is.
    double freeOrigin = 0.0;
};

// Clip position 0..1 of the global store's current sequence at a phase, or
// nullopt when there is no global store. Called only while playing, at most
// once per tick, so the glue may open the store inside it.
using PositionMap = std::function<std::optional<double>(double phase)>;

// What one tick sees. Everything but `position` is a plain value read once.
struct TickInputs {
    uint32_t nowMs = 0;       // monotonic millisecond counter, wraps at 2^32
    bool hasVideo = false;    // m_video != null; nothing below is read otherwise
    uint32_t frameCount = 0;  // qlGetFrameCount
    double frameRate = 0.0;   // qlGetFrameRate (free-running only)
    double clipTime = 0.0;    // qlGetTime, seconds (playing only)
    bool playing = false;     // ">" down
    int sliderValue = 0;      // the position slider (stopped only)
    int sliderMax = 0;
    int beatCount = 8;     // "Beat Count:", 1..100
    PositionMap position;  // the global store's mapping (playing only)
    // The frame actually shown for the frame due (the nearest one at hand
    // when the due one is not decoded yet); empty: the due one. A frame
    // shown in place of the due one makes a later tick show the due one.
    std::function<uint32_t(uint32_t due)> pick;
};

struct TickResult {
    bool showFrame = false;  // decode and show `frame` (and stream it)
    uint32_t frame = 0;
    std::optional<std::string> fpsLine;  // "FPS: %d", to log after showing
};

class FrameClock {
public:
    // One timer tick. Updates clock.position in the current mode (stopped,
    // free-running or beat) and counts the frame as shown when it reports
    // showFrame.
    TickResult Tick(const TickInputs& in, ClockState& clock);

    // "BEAT" pressed at clip time t (seconds). Returns the new tempo text
    // ("%0.2f" beats per minute) when this tap sets the tempo.
    static std::optional<std::string> BeatTap(ClockState& clock, double t);

    // "Clear Beat": back to free-running. Returns the tempo text, "0.0".
    static std::string ClearBeat(ClockState& clock);

    // The phase and the frame due at clip time t (seconds) while playing:
    // the play phase in the clock's mode, mapped by in.position, as a
    // frame of in.frameCount (FrameAt). nullopt without a mapping, when the
    // mapping gives none, or for a clip without frames. The tick and the
    // look-ahead both pick their frames with it.
    struct Due {
        double phase = 0.0;
        uint32_t frame = 0;
    };
    static std::optional<Due> DueAt(const TickInputs& in, const ClockState& clock, double t);

    // The play phase at clip time t (seconds) in the playing mode the
    // clock and inputs give (free-running from clock.freeOrigin, or beat).
    static double PlayingPhase(const TickInputs& in, const ClockState& clock, double t);

    // Phase 0..1 over the clip's own duration.
    static double FreeRunningPhase(double clipTime, uint32_t frameCount, double frameRate);

    // Phase 0..1 over beatCount beats of beatPeriod seconds from beatOrigin;
    // restarts on every beatCount-th beat counted from beat 0, also before it.
    static double BeatPhase(double clipTime, double beatOrigin, double beatPeriod, int beatCount);

    // Frame of clip position r in a clip of n frames: r x n truncated to
    // 64 bits, the low 32 bits as unsigned, modulo n (so 1.0 gives frame 0);
    // 0 for n = 0.
    static uint32_t FrameAt(double r, uint32_t n);

    // Milliseconds of std::chrono::steady_clock, kept in 32 bits (wraps).
    static uint32_t TickCountMs();

    uint32_t LastFrame() const { return m_lastFrame; }

private:
    bool m_started = false;      // the first tick sets the counting second's start
    uint32_t m_lastFrame = 0;    // frame shown last
    int m_shownFrames = 0;       // frame changes in the current counting second
    uint32_t m_secondStart = 0;  // ms counter at the start of the counting second
};
