// MIDI input through a real JACK server of the test's own (the dummy
// backend, a unique server name), with a small JACK client of the test's own
// as the controller: a port that appears later is connected, a note runs
// its command, and a port that goes away is connected again when it comes
// back.

#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Child.h"
#include "JackServer.h"
#include "MidiInput.h"
#include "RecordingActions.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace {

// Seconds of the monotonic clock.
double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using testsupport::JackServer;
using testsupport::Keys;

// Tamber's input on JACK, connecting to the test's "keys" controller, with
// these bindings (command, message), looking for ports every poll seconds,
// its clip clock standing at clipTime; each message that wakes it counts in
// wakes. Null (error says why) when it does not start.
std::unique_ptr<MidiInput> StartKeysInput(
    const std::vector<std::pair<const char*, const char*>>& bindings, double poll, double clipTime,
    std::atomic<int>& wakes, std::string& error) {
    MidiInput::Options midi;
    midi.api = MidiInput::Api::Jack;
    midi.input = "keys:keys";
    if (poll > 0) midi.pollSeconds = poll;
    for (const auto& [command, message] : bindings)
        midi.bindings.push_back(*ParseMidiBinding(command, message, error));
    return MidiInput::Start(
        midi, [clipTime] { return clipTime; }, [&wakes] { ++wakes; }, [](const std::string&) {},
        error);
}

TEST(MidiPorts, TheNameRememberedLeavesOutTheSequencersNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nanoKONTROL:nanoKONTROL MIDI 1 24:0", "nanoKONTROL:nanoKONTROL MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"keys:keys", "keys:keys"},                      // JACK: no numbers
        {"a2j:Launchpad 1:2:3", "a2j:Launchpad 1:2:3"},  // not the sequencer's form
        {"synth:out 12:", "synth:out 12:"},
        {"synth:out :3", "synth:out :3"},
        {"", ""},
    };
    for (const auto& [port, kept] : cases) EXPECT_EQ(MidiInput::StableName(port), kept) << port;
}

// Catches a port seen between its registration and its client's activation
// taken for connected for good: the connect fails then, and the library
// says nothing, so the port was never connected while it stayed.
TEST(MidiJack, APortSeenBeforeItsClientIsActiveIsConnectedOnceItIs) {
    if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "no jackd";
    const JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    std::string error;
    std::atomic<int> wakes{0};
    const std::unique_ptr<MidiInput> input =
        StartKeysInput({{"play", "note 1 60"}}, 0.05, 7.0, wakes, error);
    ASSERT_TRUE(input) << error;
    Keys keys(jack.name(), false);
    ASSERT_TRUE(keys.ok());
    // Several looks while the port is there and its client is not active.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(keys.Activate());
    Recorder recorder;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        keys.Play(60);
        if (!testsupport::waitUntil([&] { return wakes.load() > 0; },
                                    std::chrono::milliseconds(300)))
            return false;
        input->Drain(recorder, [](CommandId) { return 0.0; });
        return true;
    })) << "the note of a port that became active never came";
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"play 1"}));
}

TEST(MidiJack, ANoteFromAPortThatComesAndGoesRunsItsCommand) {
    if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "no jackd";
    const JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    const std::string& server = jack.name();

    std::string error;
    std::atomic<int> wakes{0};
    const std::unique_ptr<MidiInput> input =
        StartKeysInput({{"play", "note 1 60"}, {"tap", "note 1 61"}}, 0, 7.0, wakes, error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->ConnectedInput(), "");

    Recorder recorder;
    const auto playAndRun = [&](Keys& keys, int note) {
        const int before = wakes.load();
        // A note sent before the connection settled is lost; it is sent again.
        return testsupport::waitUntil([&] {
            keys.Play(note);
            if (!testsupport::waitUntil([&] { return wakes.load() > before; },
                                        std::chrono::milliseconds(500)))
                return false;
            input->Drain(recorder, [](CommandId) { return 0.0; });
            return true;
        });
    };
    {
        auto keys = std::make_unique<Keys>(server);
        ASSERT_TRUE(keys->ok());
        ASSERT_TRUE(testsupport::waitUntil([&] { return input->ConnectedInput() == "keys:keys"; }));
        ASSERT_TRUE(playAndRun(*keys, 60));
        EXPECT_EQ(recorder.lines, (std::vector<std::string>{"play 1"}));
        keys.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return input->ConnectedInput().empty(); }));
        keys = std::make_unique<Keys>(server);
        ASSERT_TRUE(keys->ok());
        ASSERT_TRUE(testsupport::waitUntil([&] { return input->ConnectedInput() == "keys:keys"; }));
        recorder.lines.clear();
        ASSERT_TRUE(playAndRun(*keys, 61));
        EXPECT_EQ(recorder.lines, (std::vector<std::string>{"tap 7"}));
    }
}

TEST(MidiJack, FollowsTheTempoAndTransportOfJackMidiClock) {
    if (access("/usr/bin/jackd", X_OK) != 0 || access("/usr/bin/jack_midi_clock", X_OK) != 0)
        GTEST_SKIP() << "no jackd or jack_midi_clock";
    const JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    std::string error;
    MidiInput::Options midi;
    midi.api = MidiInput::Api::Jack;
    midi.input = "jack_midi_clock";
    std::atomic<int> wakes{0};
    std::unique_ptr<MidiInput> input = MidiInput::Start(
        midi, [] { return Seconds(); }, [&] { ++wakes; }, [](const std::string&) {}, error);
    ASSERT_TRUE(input) << error;
    input->FollowClock(true);
    // 128 quarter notes a minute whatever the transport's master says.
    testsupport::Child sender({"/usr/bin/jack_midi_clock", "-b", "128", "-B"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !input->ConnectedInput().empty(); }));
    // The transport rolls: Start, then the pulses.
    jack_client_t* transport = jack.Open("transport");
    ASSERT_NE(transport, nullptr);
    ASSERT_EQ(jack_activate(transport), 0);
    jack_transport_start(transport);
    // The transport comes apart from mapped commands, past any quantizing.
    Recorder recorder, mapped;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        input->Drain(mapped, {}, &recorder);
        const MidiInput::ClockTempo tempo = input->Tempo();
        return tempo.bpm && std::abs(*tempo.bpm - 128.0) < 0.5 &&
               std::find(recorder.lines.begin(), recorder.lines.end(), "play 1") !=
                   recorder.lines.end();
    }))
        << "tempo " << input->Tempo().bpm.value_or(0.0);
    jack_transport_stop(transport);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        input->Drain(mapped, {}, &recorder);
        return !recorder.lines.empty() && recorder.lines.back() == "play 0";
    }));
    EXPECT_EQ(mapped.lines, std::vector<std::string>{});
    jack_client_close(transport);
}

// Catches a learned control that still runs what it was bound to (or is
// not handed over at all), and bindings replaced while running that do not
// take over.
TEST(MidiJack, LearnTakesTheNextControlAndNewBindingsTakeOver) {
    if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "no jackd";
    const JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    std::string error;
    std::atomic<int> wakes{0};
    const std::unique_ptr<MidiInput> input =
        StartKeysInput({{"tap", "note 1 62"}}, 0.2, 3.0, wakes, error);
    ASSERT_TRUE(input) << error;
    Keys keys(jack.name());
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(testsupport::waitUntil([&] { return input->ConnectedInput() == "keys:keys"; }));

    std::mutex mutex;
    std::vector<MidiMessage> learned;
    input->Learn([&](const MidiMessage& m) {
        const std::lock_guard<std::mutex> lock(mutex);
        learned.push_back(m);
    });
    // A note sent before the connection settled is lost; it is sent again.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        keys.Play(62);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::lock_guard<std::mutex> lock(mutex);
        return !learned.empty();
    }));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(learned.front().type, MidiMessage::Type::NoteOn);
        EXPECT_EQ(learned.front().data1, 62);
        EXPECT_EQ(LearnedValue("resync", learned.front()), "note 1 62");
    }
    // The learned note ran nothing; a note after it runs as bound.
    Recorder recorder;
    input->SetBindings({*ParseMidiBinding("resync", "note 1 62", error)});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        keys.Play(62);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        input->Drain(recorder, {});
        return !recorder.lines.empty();
    }));
    EXPECT_EQ(recorder.lines.front(), "resync 3");
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(learned.size(), 1u) << "learn took more than one control";
}

// What jack_mclk_dump printed so far, read from its standard output.
class Dump {
public:
    // Line by line: its standard output is a pipe here, which stdio would
    // fill in blocks.
    Dump() : m_child({"/usr/bin/stdbuf", "-oL", "/usr/bin/jack_mclk_dump", "-n"}, Piped()) {}
    // Reads what came within seconds; the text so far.
    const std::string& Read(double seconds) {
        std::vector<uint8_t> byte(1);
        while (m_child.read(byte, seconds)) {
            m_text.push_back(static_cast<char>(byte[0]));
            seconds = 0.01;  // take what is there, then return
        }
        return m_text;
    }
    // The frames (of the server's 48 kHz) at which the whole clock lines'
    // pulses came ("CLK ... @ 3072").
    std::vector<double> Pulses() const {
        std::vector<double> frames;
        for (std::size_t at = m_text.find("CLK cur:"); at != std::string::npos;
             at = m_text.find("CLK cur:", at + 1)) {
            const std::size_t end = m_text.find('\n', at);
            const std::size_t stamp = m_text.find('@', at);
            if (end == std::string::npos || stamp > end) break;
            frames.push_back(std::atof(m_text.c_str() + stamp + 1));
        }
        return frames;
    }
    const std::string& Text() const { return m_text; }

private:
    static testsupport::Child::Options Piped() {
        testsupport::Child::Options options;
        options.pipeStdout = true;
        return options;
    }
    testsupport::Child m_child;
    std::string m_text;
};

// Catches a clock out that sends no Start, pulses at another tempo than the
// one given, sends no Stop when playing ends, or goes on while a MIDI clock
// is followed.
TEST(MidiJack, SendsAClockThatJackMclkDumpReads) {
    if (access("/usr/bin/jackd", X_OK) != 0 || access("/usr/bin/jack_mclk_dump", X_OK) != 0)
        GTEST_SKIP() << "no jackd or jack_mclk_dump";
    const JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd did not start";
    Dump dump;
    {
        // A port is there before its client is active, and a connection
        // made meanwhile fails (RtMidi does not say so): wait until one can
        // be made.
        jack_client_t* probe = jack.Open("probe");
        ASSERT_NE(probe, nullptr);
        jack_port_register(probe, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_EQ(jack_activate(probe), 0);
        const std::string from = std::string(jack_get_client_name(probe)) + ":out";
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return jack_connect(probe, from.c_str(), "jack_mclk_dump:mclk_in") == 0; }));
        jack_client_close(probe);
    }
    std::string error;
    MidiInput::Options midi;
    midi.api = MidiInput::Api::Jack;
    midi.output = "jack_mclk_dump";
    midi.pollSeconds = 0.2;
    std::unique_ptr<MidiInput> output = MidiInput::Start(
        midi, [] { return Seconds(); }, [] {}, [](const std::string&) {}, error);
    ASSERT_TRUE(output) << error;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !output->ConnectedOutput().empty(); }));
    output->SendClock(true);
    // 120 beats a minute, beat 0 now: Start, then the pulses.
    output->SetClockOut({true, 0.5, Seconds(), 4});
    EXPECT_TRUE(testsupport::waitUntil([&] {
        dump.Read(0.1);
        return dump.Pulses().size() >= 48;
    })) << output->PulsesSent()
        << " pulses sent to " << output->ConnectedOutput() << ": " << dump.Text();
    // Mid-beat, Song Position first and Continue; on beat 0, Start.
    EXPECT_TRUE(dump.Text().find("start") != std::string::npos ||
                dump.Text().find("continue") != std::string::npos)
        << dump.Text();
    // The tempo over all pulses, each on a cycle of the server (256 frames).
    const std::vector<double> pulses = dump.Pulses();
    ASSERT_GE(pulses.size(), 2u);
    const double framesPerPulse = (pulses.back() - pulses.front()) / (pulses.size() - 1);
    EXPECT_NEAR(48000.0 * 60.0 / (24.0 * framesPerPulse), 120.0, 5.0);

    output->SetClockOut({false, 0.5, 0.0, 4});
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return dump.Read(0.1).find("stop") != std::string::npos;
    })) << dump.Text();

    // Playing again while a clock is followed: nothing goes out.
    output->FollowClock(true);
    const long before = output->PulsesSent();
    output->SetClockOut({true, 0.5, Seconds(), 4});
    // A quarter of a second is a dozen pulses that must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(output->PulsesSent(), before);
}

}  // namespace
