#pragma once
// MIDI in and out through RtMidi: Tamber is a MIDI client named "Tamber" with
// one input port "in" and one output port "out", on the ALSA sequencer where
// the system has one, else on a running JACK server (or as the settings
// choose). The ports to connect to are named by a unique part of their name;
// a thread of its own looks at the port list once a second, so a port that
// appears later is connected within two seconds, and one that goes away is
// connected again when it comes back.
//
// Incoming bytes are parsed and mapped (MidiMap.h) on the MIDI library's
// thread; the actions wait in a bounded, merging queue (MidiQueue) and run
// on the GUI thread by Drain, as the remote control's do. Nothing from MIDI
// opens a file.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MidiClock.h"
#include "MidiMap.h"

class MidiInput {
public:
    enum class Api { Default, Alsa, Jack };
    struct Options {
        Api api = Api::Default;
        std::string input;   // a unique part of the port to take messages from; none: wait
        std::string output;  // a unique part of the port to send to; none: wait
        std::vector<MidiBinding> bindings;
        // Keeps the MIDI library's warnings (no server, say) to itself: for
        // when nothing of MIDI was asked for.
        bool quiet = false;
        // Seconds between looks at the port list.
        double pollSeconds = 1.0;
    };
    // Seconds of the clip clock, for stamping arrivals (any thread).
    using Clock = std::function<double()>;
    // Called from the MIDI thread when actions are waiting and no wake is
    // outstanding; the receiver then calls Drain on the GUI thread.
    using Wake = std::function<void()>;
    // Lines for the user (a port connected, one not found); any thread.
    using Log = std::function<void(const std::string&)>;

    // "alsa", "jack" or empty (the default: ALSA where /dev/snd/seq exists).
    static bool ParseApi(const std::string& text, Api& api);
    // Null with a reason in error when the MIDI system cannot be reached.
    static std::unique_ptr<MidiInput> Start(Options options, Clock clock, Wake wake, Log log,
                                            std::string& error);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // A port's name without the numbers the ALSA sequencer adds
    // ("nanoKONTROL:nanoKONTROL MIDI 1 24:0"), which change when the device
    // is plugged in again: the part to remember.
    static std::string StableName(const std::string& port);
    // Runs the waiting actions (GUI thread); a followed clock's Start, Stop
    // and Continue on transport when given (past any quantizing).
    void Drain(PerformanceActions& actions, const MidiCurrent& current,
               PerformanceActions* transport = nullptr);
    // The names of the ports the input (or output) can connect to now.
    std::vector<std::string> InputPorts();
    std::vector<std::string> OutputPorts();
    // The port connected now, empty when none.
    std::string ConnectedInput() const;
    std::string ConnectedOutput() const;
    // Following the clock of the input: Start, Stop and Continue then play
    // and stop, and ClockTempo reads its tempo and beat 0.
    void FollowClock(bool on);
    struct ClockTempo {
        std::optional<double> bpm;
        std::optional<double> beatOrigin;  // seconds of the clip clock
    };
    ClockTempo Tempo() const;
    // Following the timecode of the input (MIDI Time Code): its position in
    // seconds now, none before a whole timecode came.
    std::optional<double> TimecodeSeconds() const;

    // MIDI clock out: while on, playing and given a tempo of Tamber's own,
    // 24 pulses a beat on the output from a thread of its own (absolute
    // deadlines on the monotonic clock), with Start (or Song Position and
    // Continue, mid-beat) when playing begins and Stop when it ends. Never
    // while following a clock (FollowClock).
    struct ClockOut {
        bool playing = false;
        double beatPeriod = 0.0;  // seconds; 0: no tempo of our own
        double beatOrigin = 0.0;  // seconds of the clip clock
        int beatCount = 8;
    };
    void SendClock(bool on);
    void SetClockOut(const ClockOut& state);
    // Pulses sent since the start (for tests and the bench).
    long PulsesSent() const;

    // MIDI learn: the next note-on, CC or program change is handed to
    // learned (on the MIDI thread) in place of being mapped, once. Null
    // stops waiting.
    using Learned = std::function<void(const MidiMessage&)>;
    void Learn(Learned learned);
    // Replaces the bindings (a mapping learned or cleared).
    void SetBindings(std::vector<MidiBinding> bindings);

    // Chooses another port to connect to (empty: none); at the next look.
    void SetInput(std::string part);
    void SetOutput(std::string part);

private:
    struct Impl;
    explicit MidiInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
