#pragma once
// Following MIDI Time Code: where an external timeline is, in seconds, from
// its quarter frames (eight make one timecode, two frames long) and its full
// frames (sent when the timeline is located). Free of any toolkit; the
// times are seconds of any one clock. Between quarter frames the position
// runs on with that clock up to where the next one is due; once they stop
// coming it holds there.

#include <array>
#include <optional>

class MidiTimecode {
public:
    // A quarter frame's data byte (piece in the high nibble) at time now.
    void QuarterFrame(int data, double now);
    // A full frame: hr (the rate in bits 5..6), mn, sc, fr at time now.
    void FullFrame(int hr, int mn, int sc, int fr, double now);

    // The timeline's position in seconds at time now; none before the first
    // whole timecode.
    std::optional<double> Seconds(double now) const;
    // Frames a second of the timecode last read (24, 25, 29.97 or 30).
    double FrameRate() const { return m_rate; }

    // The seconds of a timecode: hours, minutes, seconds and frames at the
    // rate code (0: 24, 1: 25, 2: 29.97 drop-frame, 3: 30); none when a
    // field is out of range.
    static std::optional<double> ToSeconds(int rate, int h, int m, int s, int f);

    // The frame clock's beat that puts the phase at clipNow where the
    // timeline (seconds) is in a clip of duration seconds, counted from
    // offset seconds of the timeline: beatCount beats over the duration.
    // False (nothing set) for a duration that is not positive.
    static bool ToClock(double timeline, double offset, double duration, int beatCount,
                        double clipNow, double& beatPeriod, double& beatOrigin);

private:
    std::array<int, 8> m_pieces{};
    int m_nextPiece = 0;           // the piece that continues the run; 8: none
    bool m_run = false;            // pieces 0.. came in order
    std::optional<double> m_base;  // seconds of the last whole timecode's frame
    int m_quarters = 0;            // quarter frames since that frame's piece 0
    double m_rate = 25.0;
    double m_at = 0.0;       // when the last quarter frame (or full frame) came
    bool m_running = false;  // quarter frames are coming
};
