// MIDI through a JACK server of the bench's own (dummy backend, 64-frame
// periods at 48 kHz), each figure beside a raw JACK client doing the same in
// the same run:
//   - note-on to the command taking effect (Tamber's input, merged queue
//     and drain on a consumer thread), against a raw client that wakes a
//     thread from its process callback; p50 and p99 while a "playback" load
//     keeps the other cores busy;
//   - the clock out's pulse jitter at 120 BPM, against jack_midi_clock's;
//   - following jack_midi_clock (steady and with -J 5) at 90, 128 and 174
//     BPM: the tempo error after two beats and after eight, and the phase
//     error of beat 0 against the sender's pulses.
// All times are of JACK's clock (jack_get_time), which Tamber's input is
// given as its clock too.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "MidiInput.h"

// Handed to posix_spawn, so each child sees the environment as it stands at that moment, including
// the JACK_DEFAULT_SERVER that main sets before it starts the first one.
extern char** environ;

namespace {

// jack_get_time counts microseconds on the clock jack_frames_to_time converts to, so a stamp taken
// here can be subtracted from the event times the process callbacks record.
double JackSeconds() { return static_cast<double>(jack_get_time()) * 1e-6; }

// A child process, killed when the object goes.
class Process {
public:
    // argv[0] must be a full path, since posix_spawn does no PATH search. argv is held by value
    // because args points into its strings, and the null at the end marks where the list stops.
    explicit Process(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves -1, which the destructor reads as nothing to kill.
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (m_pid <= 0) return;
        // The wait blocks until the child has gone, so no zombie stays behind and the next
        // jack_midi_clock doesn't run beside the last one.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// Null when no server answers or the name is taken. The exact name matters because ports are
// connected by literal strings such as "bench_raw:in", which a renamed client would not match.
jack_client_t* Open(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                            &status);
}

// Every MIDI event on an input port with its time (JACK seconds, to the
// frame), and a thread woken from the process callback for each note-on.
class Recorder {
public:
    explicit Recorder(const char* name) {
        // Sized before the client is activated, so the process callback stores events without
        // allocating.
        m_events.resize(1 << 16);
        sem_init(&m_noteSeen, 0, 0);
        m_client = Open(name);
        if (!m_client) return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &Recorder::Process, this);
        jack_activate(m_client);
    }
    ~Recorder() {
        // Closing the client ends the callbacks, which post the semaphore, so this has to come
        // before sem_destroy.
        if (m_client) jack_client_close(m_client);
        sem_destroy(&m_noteSeen);
    }
    struct Event {
        double time;
        unsigned char status;
    };
    std::vector<Event> Events() const {
        // The count runs on past the array once more than 65,536 events have come, so it is cut to
        // what was stored.
        const std::size_t n = std::min(m_count.load(), m_events.size());
        return {m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    void Clear() { m_count = 0; }
    // Waits for a note-on seen in the process callback (seconds at most).
    bool WaitNote(double seconds) {
        timespec due{};
        // sem_timedwait takes an absolute CLOCK_REALTIME time, with the nanoseconds below one
        // billion. Waiting 1.0 s from .3 s past a second gives 1,300,000,000 ns, which is carried
        // as one second and 300,000,000 ns.
        clock_gettime(CLOCK_REALTIME, &due);
        due.tv_nsec += static_cast<long>(seconds * 1e9);
        due.tv_sec += due.tv_nsec / 1000000000;
        due.tv_nsec %= 1000000000;
        return sem_timedwait(&m_noteSeen, &due) == 0;
    }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* r = static_cast<Recorder*>(self);
        void* buffer = jack_port_get_buffer(r->m_port, frames);
        // The frame at which this cycle began; an event's own time is its offset from there. An
        // offset of 32 frames at 48 kHz is 0.67 ms into the cycle.
        const jack_nframes_t start = jack_last_frame_time(r->m_client);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
            const std::size_t at = r->m_count.fetch_add(1);
            if (at < r->m_events.size())
                r->m_events[at] = {jack_frames_to_time(r->m_client, start + e.time) * 1e-6,
                                   e.buffer[0]};
            // The mask drops the channel, so a note-on of any of the 16 channels wakes the waiter.
            // sem_post doesn't block, which a process callback needs.
            if ((e.buffer[0] & 0xF0) == 0x90) sem_post(&r->m_noteSeen);
        }
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<Event> m_events;
    std::atomic<std::size_t> m_count{0};
    sem_t m_noteSeen;
};

// Plays one note-on at the start of a cycle when asked; the cycle's time.
class Keys {
public:
    Keys() {
        m_client = Open("bench_keys");
        if (!m_client) return;
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &Keys::Process, this);
        jack_activate(m_client);
    }
    ~Keys() {
        if (m_client) jack_client_close(m_client);
    }
    jack_client_t* client() const { return m_client; }
    void Play() { m_play = true; }
    double SentAt() const { return m_sentAt.load(); }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* k = static_cast<Keys*>(self);
        void* buffer = jack_port_get_buffer(k->m_port, frames);
        // JACK wants a MIDI output buffer cleared in every cycle before it is written; without
        // this an old note could be sent again.
        jack_midi_clear_buffer(buffer);
        // Taking the flag and resetting it in one step makes one note of one request. Two calls of
        // Play before the next cycle also give one note.
        if (k->m_play.exchange(false)) {
            const jack_midi_data_t on[3] = {0x90, 60, 100};
            jack_midi_event_write(buffer, 0, on, 3);
            // The note sits at frame 0, so its time is the cycle's start. Latencies are counted
            // from here, and the wait between Play and the next cycle is left out.
            k->m_sentAt =
                jack_frames_to_time(k->m_client, jack_last_frame_time(k->m_client)) * 1e-6;
        }
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<bool> m_play{false};
    std::atomic<double> m_sentAt{0.0};
};

// What the command did: the time it ran.
class Stamp : public PerformanceActions {
public:
    // Zero stands for "not run yet": NoteLatency resets it before each note and polls until it
    // changes.
    std::atomic<double> at{0.0};
    // Runs on the thread that calls Drain, so the stamp covers the whole way through the queue and
    // the wake-up. This is the command the bench binds; the others do nothing.
    void Tap(double) override { at = JackSeconds(); }
    void Play(bool) override {}
    void SetBpm(double, double) override {}
    void ClearBeat() override {}
    void SetBeatCount(int) override {}
    void SetPosition(double) override {}
    void LoadSequence(const std::wstring&) override {}
    void JumpToKeyframe(const std::wstring&) override {}
    void LoadSequenceNumber(int) override {}
    void JumpToKeyframeNumber(int) override {}
    void SetStream(bool, std::optional<int>) override {}
    void SetOutput(std::optional<bool>) override {}
    void SetFullScreen(std::optional<bool>) override {}
    void MarkRangeStart() override {}
    void MarkRangeEnd() override {}
    void SetLoop(bool) override {}
    void NudgeTempo(bool, double) override {}
    void ScaleTempo(double, double) override {}
    void Resync(double) override {}
    void Restart(double) override {}
    void SetTempoSource(TempoSource) override {}
    void SetQuantize(Quantize) override {}
    void Draw(double, double, double, double, int) override {}
    void EndDraw() override {}
    void Undo() override {}
    void Redo() override {}
    void LoadStored(bool, const std::wstring&) override {}
    void SaveStored(bool, const std::wstring&) override {}
    void DeleteStored(bool, const std::wstring&) override {}
    void AddKeyframe(const std::optional<std::wstring>&) override {}
    void RenameKeyframe(int, const std::wstring&) override {}
    void DeleteKeyframe(int) override {}
    void ApplyShape(SequenceShape, std::optional<int>) override {}
    void SetSegmentValue(int, SegmentField, double) override {}
    void OpenClip(const std::wstring&) override {}
    void SwitchClip() override {}
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    // With 300 values, p = 0.5 picks index 150 of the sorted copy. The min keeps p = 1 inside the
    // array.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The pulses' deviation from the straight line through them (seconds):
// root mean square and the largest.
std::pair<double, double> Jitter(const std::vector<double>& t) {
    const std::size_t n = t.size();
    // Two points lie exactly on a line, so fewer than three pulses have no deviation to measure.
    if (n < 3) return {0.0, 0.0};
    double mi = 0, mt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mi += static_cast<double>(i);
        mt += t[i] - t[0];
    }
    mi /= static_cast<double>(n);
    mt /= static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxx += (i - mi) * (i - mi);
        sxy += (i - mi) * (t[i] - t[0] - mt);
    }
    // The least-squares slope, seconds per pulse. A steady but wrong tempo goes into it and
    // doesn't count as jitter. Pulses at 0, 1 and 3 give a slope of 1.5 and deviations of +1/6,
    // -1/3 and +1/6: worst 0.333, rms 0.236.
    const double slope = sxy / sxx;
    double sq = 0, worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = t[i] - t[0] - (mt + slope * (i - mi));
        sq += d * d;
        worst = std::max(worst, std::abs(d));
    }
    return {std::sqrt(sq / static_cast<double>(n)), worst};
}

// Keeps the timing clock messages (0xF8) and drops the rest, such as Start and Stop, which would
// upset the even spacing Jitter expects.
std::vector<double> ClockTimes(const std::vector<Recorder::Event>& events) {
    std::vector<double> t;
    for (const Recorder::Event& e : events)
        if (e.status == 0xF8) t.push_back(e.time);
    return t;
}

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void NoteLatency() {
    Keys keys;
    Recorder raw("bench_raw");
    if (!keys.client()) return;
    // The raw client is connected by hand; Tamber's input is given the same source port by name in
    // its options, so both hear the same note.
    jack_connect(keys.client(), "bench_keys:out", "bench_raw:in");
    std::string error;
    MidiInput::Options options;
    options.api = MidiInput::Api::Jack;
    options.input = "bench_keys:out";
    options.pollSeconds = 0.2;
    // Channel 1, note 60 is what Keys sends as 0x90, 60.
    options.bindings = {*ParseMidiBinding("tap", "note 1 60", error)};
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    auto input = MidiInput::Start(
        options, JackSeconds,
        [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            wake = true;
            woken.notify_one();
        },
        [](const std::string&) {}, error);
    if (!input) {
        std::printf("no MIDI input: %s\n", error.c_str());
        return;
    }
    // Gives the input up to 5 s to report a connection, then goes on either way.
    for (int i = 0; i < 50 && input->ConnectedInput().empty(); ++i) Wait(0.1);
    // The "GUI": drains when woken, as the window does.
    Stamp stamp;
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            // The lock is held except while waiting and draining. The 50 ms limit lets the loop
            // see stop, which is set without a notify.
            woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return wake; });
            if (!wake) continue;
            // Cleared before the drain, so a note that arrives meanwhile sets it again and gets
            // another round. The lock is dropped because the wake callback takes the same mutex
            // and would be held up by the drain.
            wake = false;
            lock.unlock();
            input->Drain(stamp, {});
            lock.lock();
        }
    });
    // Playback's load: two cores busy, as the decoder and the GUI keep them.
    std::vector<std::thread> load;
    const unsigned cores = 2;
    for (unsigned i = 0; i < cores; ++i)
        load.emplace_back([&] {
            // volatile keeps the compiler from removing a loop whose result nobody reads.
            volatile double x = 0;
            while (!stop)
                for (int j = 0; j < 100000; ++j) x = x + std::sqrt(static_cast<double>(j));
        });
    std::vector<double> ours, theirs;
    for (int i = 0; i < 300; ++i) {
        stamp.at = 0.0;
        keys.Play();
        const bool seen = raw.WaitNote(1.0);
        const double rawAt = JackSeconds();
        // The 1 ms steps don't coarsen the figure, as Tap takes its own time; they just bound the
        // wait.
        for (int w = 0; w < 200 && stamp.at.load() == 0.0; ++w) Wait(0.001);
        const double sent = keys.SentAt();
        // A note counts when both sides saw it, so the two percentiles are over the same notes.
        if (seen && stamp.at.load() > 0.0) {
            theirs.push_back(rawAt - sent);
            ours.push_back(stamp.at.load() - sent);
        }
        Wait(0.01);
    }
    stop = true;
    gui.join();
    for (std::thread& t : load) t.join();
    const double p99 = Percentile(ours, 0.99), rawP99 = Percentile(theirs, 0.99);
    std::printf("note-on to command (%zu notes, %u cores loaded):\n", ours.size(), cores);
    std::printf("  Tamber  p50 %.3f ms  p99 %.3f ms\n", Percentile(ours, 0.5) * 1e3, p99 * 1e3);
    std::printf("  raw     p50 %.3f ms  p99 %.3f ms\n", Percentile(theirs, 0.5) * 1e3,
                rawP99 * 1e3);
    std::printf("  ratio p99 Tamber/raw %.2f (goal: p99 <= 5 ms)\n", rawP99 > 0 ? p99 / rawP99 : 0);
}

void ClockOutJitter() {
    Recorder reader("bench_clock_reader");
    std::string error;
    MidiInput::Options options;
    options.api = MidiInput::Api::Jack;
    options.output = "bench_clock_reader:in";
    options.pollSeconds = 0.2;
    auto output = MidiInput::Start(
        options, JackSeconds, [] {}, [](const std::string&) {}, error);
    if (!output) return;
    for (int i = 0; i < 50 && output->ConnectedOutput().empty(); ++i) Wait(0.1);
    output->SendClock(true);
    // 0.5 s a beat is 120 BPM; at 24 pulses a beat that is one pulse every 20.8 ms.
    output->SetClockOut({true, 0.5, JackSeconds(), 4});
    Wait(0.5);
    // Drops the first half second, so the start-up isn't measured. The 6 s that follow hold about
    // 288 pulses.
    reader.Clear();
    Wait(6.0);
    const auto ours = Jitter(ClockTimes(reader.Events()));
    output->SetClockOut({false, 0.5, 0.0, 4});
    // Tamber's output has to be gone before jack_midi_clock connects to the same reader, or the
    // two pulse trains would mix.
    output.reset();
    Wait(0.3);

    // jack_midi_clock at the same tempo, read by the same client.
    jack_client_t* transport = Open("bench_transport");
    Process sender({"/usr/bin/jack_midi_clock", "-b", "120", "-B", "bench_clock_reader:in"});
    Wait(1.0);
    // jack_midi_clock follows the JACK transport and sends its clock while that rolls, so another
    // client must start it.
    jack_transport_start(transport);
    Wait(0.5);
    reader.Clear();
    Wait(6.0);
    const auto theirs = Jitter(ClockTimes(reader.Events()));
    jack_transport_stop(transport);
    jack_client_close(transport);
    std::printf("clock out at 120 BPM, pulse deviation from a straight line:\n");
    std::printf("  Tamber           rms %.3f ms  max %.3f ms\n", ours.first * 1e3,
                ours.second * 1e3);
    std::printf("  jack_midi_clock  rms %.3f ms  max %.3f ms\n", theirs.first * 1e3,
                theirs.second * 1e3);
    std::printf("  ratio max Tamber/jack_midi_clock %.2f (goal: under 1 ms)\n",
                theirs.second > 0 ? ours.second / theirs.second : 0.0);
}

void FollowJackMidiClock(double bpm, bool jittery) {
    Recorder reader("bench_follow_reader");
    std::string error;
    MidiInput::Options options;
    options.api = MidiInput::Api::Jack;
    options.input = "jack_midi_clock";
    options.pollSeconds = 0.2;
    auto input = MidiInput::Start(
        options, JackSeconds, [] {}, [](const std::string&) {}, error);
    if (!input) return;
    input->FollowClock(true);
    std::vector<std::string> argv = {"/usr/bin/jack_midi_clock", "-b", std::to_string(bpm), "-B",
                                     "bench_follow_reader:in"};
    if (jittery) argv.insert(argv.end(), {"-J", "5"});
    Process sender(argv);
    for (int i = 0; i < 50 && input->ConnectedInput().empty(); ++i) Wait(0.1);
    jack_client_t* transport = Open("bench_transport");
    // The transport is stopped and the reader emptied first, so the Start found below belongs to
    // this run.
    jack_transport_stop(transport);
    Wait(0.3);
    reader.Clear();
    jack_transport_start(transport);
    const double beat = 60.0 / bpm;
    Wait(0.3 + 2 * beat);
    // With no tempo found yet, the error comes out as minus the whole tempo, for instance -90.000.
    const double afterTwo = input->Tempo().bpm.value_or(0.0) - bpm;
    Wait(6 * beat);
    // One snapshot, so the tempo and the beat origin used for the phase belong together.
    const MidiInput::ClockTempo tempo = input->Tempo();
    const double afterEight = tempo.bpm.value_or(0.0) - bpm;
    // The sender's beats: every 24th pulse after its Start.
    const std::vector<Recorder::Event> events = reader.Events();
    std::vector<double> pulses;
    bool started = false;
    for (const Recorder::Event& e : events) {
        // Start or Continue; the next pulse is beat 0, and anything before is ignored.
        if (e.status == 0xFA || e.status == 0xFB) started = true;
        if (started && e.status == 0xF8) pulses.push_back(e.time);
    }
    double phase = 0.0;
    int beats = 0;
    if (tempo.bpm && tempo.beatOrigin) {
        const double period = 60.0 / *tempo.bpm;
        for (std::size_t k = 0; k * 24 < pulses.size(); ++k) {
            // The last four beats, where the fit has settled.
            if ((k + 4) * 24 < pulses.size()) continue;
            // Beat k is projected from the origin, so a tempo error adds up here too: 0.05 BPM too
            // fast at 128 is 0.18 ms a beat, 1.3 ms by beat 7. Of 200 pulses, beats 5 to 8 are
            // compared.
            phase = std::max(phase, std::abs(*tempo.beatOrigin + k * period - pulses[k * 24]));
            ++beats;
        }
    }
    jack_transport_stop(transport);
    jack_client_close(transport);
    std::printf(
        "  %5.0f BPM %-8s tempo error %+.3f after 2 beats, %+.3f after 8; phase error "
        "max %.3f ms over %d beats\n",
        bpm, jittery ? "5 %" : "steady", afterTwo, afterEight, phase * 1e3, beats);
}

}  // namespace

int main() {
    const std::string server = "tamber-bench-" + std::to_string(getpid());
    // A name of its own, by process id, keeps the bench off any JACK server already running. It
    // must be set before the first client opens; the children inherit it.
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    // The probe below fails until the server is up, and libjack would print each failure among the
    // results.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    Process jackd({"/usr/bin/jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000",
                   "-p", "64"});
    jack_client_t* probe = nullptr;
    // Tries for up to 5 s. The probe proves that the server answers and is closed again before the
    // measurements.
    for (int i = 0; i < 50 && !(probe = Open("bench_probe")); ++i) Wait(0.1);
    if (!probe) {
        std::printf("jackd did not start\n");
        return 1;
    }
    jack_client_close(probe);
    std::printf("JACK dummy backend, 64 frames at 48 kHz (%.2f ms a period), no realtime\n",
                64 / 48.0);
    NoteLatency();
    ClockOutJitter();
    std::printf(
        "following jack_midi_clock (goals: 0.05 BPM steady, 0.5 BPM at 5 %%, 2 ms phase):\n");
    for (double bpm : {90.0, 128.0, 174.0})
        for (bool jittery : {false, true}) FollowJackMidiClock(bpm, jittery);
    return 0;
}
