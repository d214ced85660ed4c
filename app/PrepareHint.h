#pragma once
// When to suggest File > Prepare for Performance...: a clip whose frames
// keep coming late while it plays (the decoder ahead has not got the frame
// due, and the tick shows a neighbour in its place) decodes slower than it
// plays. The suggestion is given once per clip, when playing stops: a line
// in the status bar during the performance itself would be noise (and the
// frames-per-second line replaces it within a second anyway). Toolkit-free.

#include <cstdint>

class PrepareHint {
public:
    // A stretch of playing ticks (about 3 s of the 30 ms timer), and how many
    // of them must have come late to call the clip too slow.
    static constexpr unsigned kStretchTicks = 100;
    static constexpr unsigned kLateTicks = 30;

    // A clip was opened: its lateness counts afresh, the hint may come again.
    // lateFrames: the engine's count so far (PlaybackEngine::LateFrames).
    void ClipOpened(uint64_t lateFrames) {
        *this = PrepareHint();
        m_lateAtStart = lateFrames;
    }

    // One timer tick, after the engine's: whether it plays, and the engine's
    // count of late frames. True once per clip: at the first tick stopped
    // after kStretchTicks playing ticks in a row of which kLateTicks or more
    // came late.
    bool Tick(bool playing, uint64_t lateFrames) {
        if (m_isGiven) return false;
        if (playing) {
            if (m_ticks == 0) m_lateAtStart = lateFrames;
            if (++m_ticks >= kStretchTicks) {
                if (lateFrames - m_lateAtStart >= kLateTicks) m_isDue = true;
                m_ticks = 0;
            }
            return false;
        }
        m_ticks = 0;
        if (!m_isDue) return false;
        m_isGiven = true;
        return true;
    }

private:
    uint64_t m_lateAtStart = 0;
    unsigned m_ticks = 0;
    bool m_isDue = false;
    bool m_isGiven = false;
};
