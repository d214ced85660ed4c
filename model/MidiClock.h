#pragma once
// Following a MIDI clock: the tempo from its 24 pulses per quarter note,
// read steadily from a jittery clock by a linear fit of the pulses' times
// over the last few beats, and beat 0 at Start (or where Song Position puts
// it). Free of any toolkit; the times are seconds of any one clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

class MidiClockFollower {
public:
    static constexpr int kPulsesPerBeat = 24;
    // Pulses the fit takes: four beats.
    static constexpr std::size_t kWindow = 4 * kPulsesPerBeat;

    // A clock pulse at time t.
    void Pulse(double t);
    // Start: the next pulse is beat 0.
    void Start();
    // Song Position: the next pulse is at this many sixteenth notes.
    void SongPosition(int sixteenths);

    // The tempo in beats per minute, once two pulses in a row came; a clock
    // that stops pulsing leaves the last one.
    std::optional<double> Bpm() const { return m_bpm; }
    // The time of beat 0 by the fit (of the last pulses' count), with Bpm.
    std::optional<double> BeatOrigin() const { return m_origin; }

private:
    void Fit();

    struct Sample {
        double count;  // pulses since beat 0
        double time;
    };
    std::deque<Sample> m_samples;
    int64_t m_next = 0;  // the count of the next pulse
    std::optional<double> m_bpm;
    std::optional<double> m_origin;
};
