#include "MidiInput.h"

#include "MidiTimecode.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <iostream>
#include <sstream>
#include <set>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

namespace {

constexpr const char* kClientName = "Tamber";

// One of our ports and the foreign port it should be connected to.
struct Connection {
    RtMidi* midi = nullptr;
    const char* ownPort = nullptr;  // "in" or "out"
    const char* what = nullptr;     // for the lines to the user
    std::string wanted;             // a unique part of the foreign port's name
    std::string connected;          // its full name while connected
    std::string lastComplaint;      // said once, not every second
};

std::vector<std::string> PortNames(RtMidi& midi) {
    std::vector<std::string> names;
    const unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = midi.getPortName(i);
        // Our own ports (and another Tamber's) are not among the choices.
        if (!name.starts_with(kClientName)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

struct MidiInput::Impl {
    Clock clock;
    Wake wake;
    Log log;
    double pollSeconds = 1.0;
    bool quiet = false;
    // A client of our own that only asks the JACK server what is connected
    // (the watch thread's, made on first need; null on ALSA or without one).
    jack_client_t* jackWatch = nullptr;
    RtMidi::Api api = RtMidi::UNIX_JACK;
    MidiParser parser;  // the MIDI library's thread only
    // Set when the input connects anew: the parser starts afresh.
    std::atomic<bool> resetParser{false};
    std::mutex mapperMutex;  // the mapper and learn, between the MIDI thread and the GUI
    MidiMapper mapper{{}};
    Learned learn;
    MidiQueue queue;
    std::atomic<bool> followClock{false};
    MidiClockFollower follower;  // the MIDI library's thread only
    mutable std::mutex tempoMutex;
    ClockTempo tempo;
    mutable std::mutex timecodeMutex;
    MidiTimecode timecode;
    // Clock out: the state the GUI last gave, and the sending thread.
    std::mutex clockOutMutex;
    std::condition_variable clockOutChanged;
    bool sendClock = false;
    bool clockStop = false;
    ClockOut clockOut;
    std::atomic<long> pulses{0};
    std::thread clockThread;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    mutable std::mutex mutex;  // the connections, between the thread and the GUI
    Connection input, output;
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stop = false;
    std::thread thread;
    std::mutex saidMutex;
    std::set<std::string> said;  // the MIDI library's warnings, each said once

    static void OnMessage(double, std::vector<unsigned char>* message, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (!message) return;
        const double now = impl->clock ? impl->clock() : 0.0;
        if (impl->resetParser.exchange(false)) impl->parser.Reset();
        impl->parser.Feed(message->data(), message->size(), [&](const MidiMessage& m) {
            impl->FollowClockMessage(m, now);
            std::vector<MidiAction> actions;
            {
                const std::lock_guard<std::mutex> lock(impl->mapperMutex);
                const bool control = m.type == MidiMessage::Type::NoteOn ||
                                     m.type == MidiMessage::Type::ControlChange ||
                                     m.type == MidiMessage::Type::ProgramChange;
                if (impl->learn && control) {
                    impl->learn(m);
                    impl->learn = nullptr;
                    return;
                }
                actions = impl->mapper.Map(m, now);
            }
            for (MidiAction& action : actions) impl->Push(std::move(action));
        });
    }

    void Push(MidiAction action) {
        if (queue.Push(std::move(action)) && wake) wake();
    }

    void FollowClockMessage(const MidiMessage& m, double now) {
        using T = MidiMessage::Type;
        std::optional<bool> play;
        if (m.type == T::QuarterFrame || m.type == T::FullFrame) {
            const std::lock_guard<std::mutex> lock(timecodeMutex);
            if (m.type == T::QuarterFrame)
                timecode.QuarterFrame(m.data1, now);
            else
                timecode.FullFrame(m.data1, m.data2, m.value / 128, m.value % 128, now);
            return;
        }
        switch (m.type) {
        case T::Clock: follower.Pulse(now); break;
        case T::Start:
            follower.Start();
            play = true;
            break;
        case T::Continue: play = true; break;
        case T::Stop: play = false; break;
        case T::SongPosition: follower.SongPosition(m.value); break;
        default: return;
        }
        {
            const std::lock_guard<std::mutex> lock(tempoMutex);
            tempo = {follower.Bpm(), follower.BeatOrigin()};
        }
        if (!play || !followClock) return;
        MidiAction action;
        action.transport = true;
        if (ParseArguments(SpecOf(CommandId::Play), std::vector{RawArgument::Int(*play ? 1 : 0)},
                           now, action.command) == ParseResult::Accepted)
            Push(std::move(action));
    }

    static void OnError(RtMidiError::Type, const std::string& text, void* self) {
        auto* impl = static_cast<Impl*>(self);
        // Called inside the library's calls, with the connections' mutex held.
        const std::lock_guard<std::mutex> lock(impl->saidMutex);
        if (!impl->quiet && impl->said.size() < 32 && impl->said.insert(text).second && impl->log)
            impl->log("tamber: MIDI: " + text);
    }

    void Say(const std::string& line) {
        if (log) log(line);
    }

    // Whether the foreign port is linked to one of our ports now. On JACK
    // the library opens our port and connects it without looking at the
    // result, which fails while the other client is not yet active (it
    // registers its ports first): asked of the server. Elsewhere the open
    // says it.
    bool Linked(const std::string& foreign) {
        if (api != RtMidi::UNIX_JACK) return true;
        if (!jackWatch) {
            jack_status_t status{};
            jackWatch = jack_client_open(kClientName, JackNoStartServer, &status);
            // Without it nothing can be asked: as the library says.
            if (!jackWatch) return true;
        }
        jack_port_t* port = jack_port_by_name(jackWatch, foreign.c_str());
        if (!port) return false;
        const char** links = jack_port_get_all_connections(jackWatch, port);
        bool ours = false;
        for (const char** l = links; l && *l; ++l)
            ours = ours || std::string(*l).starts_with(kClientName);
        jack_free(links);
        return ours;
    }

    // Connects, or notices a connection's port gone (mutex held).
    void Look(Connection& c) {
        const std::vector<std::string> names = PortNames(*c.midi);
        if (!c.connected.empty()) {
            if (std::find(names.begin(), names.end(), c.connected) != names.end()) return;
            // Gone: our port goes with it, and comes back with the next.
            c.midi->closePort();
            Say(std::string("tamber: MIDI ") + c.what + " " + c.connected + " went away");
            c.connected.clear();
        }
        if (c.wanted.empty()) return;
        // The whole name, else the one name holding the part.
        std::vector<unsigned> matches;
        for (unsigned i = 0; i < names.size(); ++i)
            if (names[i] == c.wanted) matches = {i};
        for (unsigned i = 0; i < names.size() && matches.empty(); ++i)
            if (names[i].find(c.wanted) != std::string::npos) matches.push_back(i);
        std::string complaint;
        if (matches.size() > 1) complaint = "more than one port matches \"" + c.wanted + "\"";
        if (matches.size() == 1) {
            // The index of the port among all, ours included.
            const unsigned count = c.midi->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (c.midi->getPortName(i) != names[matches[0]]) continue;
                if (c.midi->isPortOpen()) c.midi->closePort();
                c.midi->openPort(i, c.ownPort);
                // Not connected after all: tried again at the next look.
                if (c.midi->isPortOpen() && !Linked(names[matches[0]])) c.midi->closePort();
                if (c.midi->isPortOpen()) {
                    if (&c == &input) resetParser = true;
                    c.connected = names[matches[0]];
                    c.lastComplaint.clear();
                    Say(std::string("tamber: MIDI ") + c.what + " connected to " + c.connected);
                }
                break;
            }
        }
        if (!complaint.empty() && complaint != c.lastComplaint) {
            c.lastComplaint = complaint;
            Say(std::string("tamber: MIDI ") + c.what + ": " + complaint);
        }
    }

    void Send(std::initializer_list<unsigned char> bytes) {
        const std::vector<unsigned char> message(bytes);
        const std::lock_guard<std::mutex> lock(mutex);
        if (output.connected.empty()) return;
        out->sendMessage(&message);
    }

    // The clock out's thread: each pulse at its own absolute deadline, so
    // sleeping late once does not push the ones after it.
    void RunClockOut() {
        constexpr double kPulses = MidiClockFollower::kPulsesPerBeat;
        bool rolling = false;
        double next = 0.0;  // the count of the next pulse, in pulses since beat 0
        std::unique_lock<std::mutex> lock(clockOutMutex);
        while (!clockStop) {
            const ClockOut state = clockOut;
            const bool on = sendClock && !followClock && state.playing && state.beatPeriod > 0.0;
            if (!on) {
                if (rolling) {
                    lock.unlock();
                    Send({0xFC});
                    lock.lock();
                    rolling = false;
                }
                clockOutChanged.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            const double pulse = state.beatPeriod / kPulses;
            const double clipNow = clock ? clock() : 0.0;
            const double at = (clipNow - state.beatOrigin) / pulse;
            // A tempo or beat 0 changed meanwhile: the next pulse of the new
            // grid, none twice.
            if (!rolling || next < at - 1.0 || next > at + 2.0) next = std::ceil(at);
            if (!rolling) {
                // Receivers count from Start at their beat 0: mid-bar, Song
                // Position first and Continue, at a sixteenth.
                const double sixteenth = kPulses / 4;
                next = std::ceil(at / sixteenth) * sixteenth;
                const long bar = std::max(state.beatCount, 1) * 4L;
                long position = static_cast<long>(next / sixteenth) % bar;
                if (position < 0) position += bar;
                lock.unlock();
                if (position == 0) {
                    Send({0xFA});
                } else {
                    Send({0xF2, static_cast<unsigned char>(position & 0x7F),
                          static_cast<unsigned char>((position >> 7) & 0x7F)});
                    Send({0xFB});
                }
                lock.lock();
                rolling = true;
            }
            // The deadline on the monotonic clock, mapped from the clip clock.
            timespec mono{};
            clock_gettime(CLOCK_MONOTONIC, &mono);
            const double monoNow = static_cast<double>(mono.tv_sec) + mono.tv_nsec * 1e-9;
            const double deadline = monoNow + (state.beatOrigin + next * pulse - clipNow);
            timespec due{};
            due.tv_sec = static_cast<time_t>(std::floor(deadline));
            due.tv_nsec = static_cast<long>((deadline - std::floor(deadline)) * 1e9);
            if (due.tv_nsec > 999999999) due.tv_nsec = 999999999;
            lock.unlock();
            // A long sleep would not see a change of tempo: at most 50 ms.
            const bool near = deadline - monoNow <= 0.05;
            if (near) {
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
                }
                Send({0xF8});
                ++pulses;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            lock.lock();
            if (near) next += 1.0;
        }
        if (rolling) {
            lock.unlock();
            Send({0xFC});
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(stopMutex);
        while (!stop) {
            {
                const std::lock_guard<std::mutex> connections(mutex);
                Look(input);
                Look(output);
            }
            stopped.wait_for(lock, std::chrono::duration<double>(pollSeconds),
                             [&] { return stop; });
        }
    }
};

bool MidiInput::ParseApi(const std::string& text, Api& api) {
    if (text.empty())
        api = Api::Default;
    else if (text == "alsa")
        api = Api::Alsa;
    else if (text == "jack")
        api = Api::Jack;
    else
        return false;
    return true;
}

std::string MidiInput::StableName(const std::string& port) {
    const std::size_t space = port.rfind(' ');
    if (space == std::string::npos) return port;
    const std::string_view tail = std::string_view(port).substr(space + 1);
    const std::size_t colon = tail.find(':');
    const bool numbers = colon != std::string_view::npos && colon > 0 && colon + 1 < tail.size() &&
                         tail.find(':', colon + 1) == std::string_view::npos &&
                         tail.find_first_not_of("0123456789:") == std::string_view::npos;
    return numbers ? port.substr(0, space) : port;
}

MidiInput::MidiInput(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<MidiInput> MidiInput::Start(Options options, Clock clock, Wake wake, Log log,
                                            std::string& error) {
    RtMidi::Api api = RtMidi::UNIX_JACK;
    if (options.api == Api::Alsa ||
        (options.api == Api::Default && access("/dev/snd/seq", R_OK | W_OK) == 0))
        api = RtMidi::LINUX_ALSA;
    if (api == RtMidi::UNIX_JACK) {
        // Without a server the JACK library says so on every try, once a
        // second; whether a port is connected is told by our own lines.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    }
    auto impl = std::make_unique<Impl>();
    impl->clock = std::move(clock);
    impl->wake = std::move(wake);
    impl->log = std::move(log);
    impl->pollSeconds = options.pollSeconds > 0 ? options.pollSeconds : 1.0;
    impl->mapper = MidiMapper(std::move(options.bindings));
    impl->quiet = options.quiet;
    {
        // The library's warnings while it starts (no JACK server yet, say)
        // go to std::cerr before any callback can be set: they are taken
        // and told as its later ones are.
        std::ostringstream said;
        std::streambuf* const cerr = std::cerr.rdbuf(said.rdbuf());
        try {
            // A bounded queue inside the library too; the callback keeps it empty.
            impl->api = api;
            impl->in = std::make_unique<RtMidiIn>(api, kClientName, 256);
            impl->out = std::make_unique<RtMidiOut>(api, kClientName);
        } catch (const RtMidiError& e) {
            error = (api == RtMidi::LINUX_ALSA ? "ALSA sequencer: " : "JACK: ") + e.getMessage();
        }
        std::cerr.rdbuf(cerr);
        std::istringstream lines(said.str());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) Impl::OnError(RtMidiError::WARNING, line, impl.get());
        if (!error.empty()) return nullptr;
    }
    impl->in->setErrorCallback(&Impl::OnError, impl.get());
    impl->out->setErrorCallback(&Impl::OnError, impl.get());
    // SysEx comes for the timecode's full frames (the parser keeps none of
    // the rest); the clock and timecode are kept; active sensing is of no use.
    impl->in->ignoreTypes(false, false, true);
    impl->in->setCallback(&Impl::OnMessage, impl.get());
    impl->input = {impl->in.get(), "in", "input", std::move(options.input), {}, {}};
    impl->output = {impl->out.get(), "out", "output", std::move(options.output), {}, {}};
    Impl* raw = impl.get();
    std::unique_ptr<MidiInput> midi(new MidiInput(std::move(impl)));
    raw->thread = std::thread(&Impl::Run, raw);
    raw->clockThread = std::thread(&Impl::RunClockOut, raw);
    return midi;
}

MidiInput::~MidiInput() {
    {
        const std::lock_guard<std::mutex> lock(m_impl->stopMutex);
        m_impl->stop = true;
    }
    m_impl->stopped.notify_all();
    if (m_impl->thread.joinable()) m_impl->thread.join();
    {
        const std::lock_guard<std::mutex> lock(m_impl->clockOutMutex);
        m_impl->clockStop = true;
    }
    m_impl->clockOutChanged.notify_all();
    if (m_impl->clockThread.joinable()) m_impl->clockThread.join();
    // The library's thread ends with its port: no callback comes after.
    m_impl->in->cancelCallback();
    m_impl->in.reset();
    m_impl->out.reset();
    if (m_impl->jackWatch) jack_client_close(m_impl->jackWatch);
}

void MidiInput::Drain(PerformanceActions& actions, const MidiCurrent& current,
                      PerformanceActions* transport) {
    m_impl->queue.Drain(actions, current, transport);
}

std::vector<std::string> MidiInput::InputPorts() {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return PortNames(*m_impl->in);
}

std::vector<std::string> MidiInput::OutputPorts() {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return PortNames(*m_impl->out);
}

std::string MidiInput::ConnectedInput() const {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->input.connected;
}

std::string MidiInput::ConnectedOutput() const {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->output.connected;
}

void MidiInput::SetInput(std::string part) {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->input.wanted = std::move(part);
    if (!m_impl->input.connected.empty()) {
        m_impl->in->closePort();
        m_impl->input.connected.clear();
    }
}

void MidiInput::SetOutput(std::string part) {
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->output.wanted = std::move(part);
    if (!m_impl->output.connected.empty()) {
        m_impl->out->closePort();
        m_impl->output.connected.clear();
    }
}

void MidiInput::FollowClock(bool on) { m_impl->followClock = on; }

MidiInput::ClockTempo MidiInput::Tempo() const {
    const std::lock_guard<std::mutex> lock(m_impl->tempoMutex);
    return m_impl->tempo;
}

std::optional<double> MidiInput::TimecodeSeconds() const {
    const double now = m_impl->clock ? m_impl->clock() : 0.0;
    const std::lock_guard<std::mutex> lock(m_impl->timecodeMutex);
    return m_impl->timecode.Seconds(now);
}

void MidiInput::SendClock(bool on) {
    {
        const std::lock_guard<std::mutex> lock(m_impl->clockOutMutex);
        m_impl->sendClock = on;
    }
    m_impl->clockOutChanged.notify_all();
}

void MidiInput::SetClockOut(const ClockOut& state) {
    bool changed = false;
    {
        const std::lock_guard<std::mutex> lock(m_impl->clockOutMutex);
        ClockOut& c = m_impl->clockOut;
        changed = c.playing != state.playing || c.beatPeriod != state.beatPeriod ||
                  c.beatOrigin != state.beatOrigin || c.beatCount != state.beatCount;
        c = state;
    }
    if (changed) m_impl->clockOutChanged.notify_all();
}

long MidiInput::PulsesSent() const { return m_impl->pulses.load(); }

void MidiInput::Learn(Learned learned) {
    const std::lock_guard<std::mutex> lock(m_impl->mapperMutex);
    m_impl->learn = std::move(learned);
}

void MidiInput::SetBindings(std::vector<MidiBinding> bindings) {
    const std::lock_guard<std::mutex> lock(m_impl->mapperMutex);
    m_impl->mapper = MidiMapper(std::move(bindings));
}
