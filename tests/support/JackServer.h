#pragma once
// MIDI through a real JACK server of the test's own (the dummy backend, a
// unique server name), with a small JACK client of the test's own as the
// controller. Header-only: its users link JACK themselves.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "Child.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace testsupport {

// A controller with one MIDI output port "keys" that plays the notes asked
// for, one process cycle each.
class Keys {
public:
    // active false: the port is registered but its client not yet active
    // (as a controller's client is for a moment while it starts), until
    // Activate().
    explicit Keys(const std::string& server, bool active = true) {
        jack_status_t status{};
        m_client = jack_client_open(
            "keys",
            static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
            &status, server.c_str());
        if (!m_client) return;
        m_port = jack_port_register(m_client, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &Keys::Process, this);
        if (!m_port || (active && !Activate())) Close();
    }
    bool Activate() { return m_client && jack_activate(m_client) == 0; }
    ~Keys() { Close(); }
    bool ok() const { return m_client != nullptr; }
    void Play(int note) { m_note.store(note); }
    // The note asked for last has gone out.
    bool Sent() const { return m_note.load() < 0; }

private:
    void Close() {
        if (!m_client) return;
        jack_deactivate(m_client);
        jack_client_close(m_client);
        m_client = nullptr;
    }
    static int Process(jack_nframes_t frames, void* self) {
        auto* keys = static_cast<Keys*>(self);
        void* buffer = jack_port_get_buffer(keys->m_port, frames);
        jack_midi_clear_buffer(buffer);
        const int note = keys->m_note.exchange(-1);
        if (note >= 0) {
            const jack_midi_data_t on[3] = {0x90, static_cast<jack_midi_data_t>(note), 100};
            const jack_midi_data_t off[3] = {0x80, static_cast<jack_midi_data_t>(note), 0};
            jack_midi_event_write(buffer, 0, on, 3);
            jack_midi_event_write(buffer, 1, off, 3);
        }
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<int> m_note{-1};
};

// A JACK server of the test's own while the object lives.
class JackServer {
public:
    JackServer()
        : m_name("tamber-test-" + std::to_string(getpid())),
          m_jackd({"/usr/bin/jackd", "--no-realtime", "-n", m_name, "-d", "dummy", "-r", "48000",
                   "-p", "256"},
                  Quietly(m_dir)) {
        // The probes below fail until it is up, each with lines of its own.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        // Every client of this process (RtMidi's too) finds this server.
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        m_up = testsupport::waitUntil([&] {
                   if (m_jackd.hasEnded()) return true;
                   jack_client_t* probe = Open("probe");
                   if (!probe) return false;
                   jack_client_close(probe);
                   return true;
               }) &&
               !m_jackd.hasEnded();
    }
    ~JackServer() {
        unsetenv("JACK_DEFAULT_SERVER");
        // Asked to end, not killed: a killed server keeps its place in the
        // registry all servers share, which holds eight, and later servers
        // then fail to start.
        if (m_jackd.hasEnded()) return;
        m_jackd.signal(SIGTERM);
        testsupport::waitUntil([&] { return m_jackd.hasEnded(); });
    }
    bool up() const { return m_up; }
    const std::string& name() const { return m_name; }
    jack_client_t* Open(const char* client) const {
        jack_status_t status{};
        return jack_client_open(client,
                                static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                &status, m_name.c_str());
    }

private:
    static testsupport::Child::Options Quietly(const testsupport::TempDir& dir) {
        testsupport::Child::Options options;
        options.stderrFile = dir / "jackd.txt";
        return options;
    }
    testsupport::TempDir m_dir{"midi-jack"};
    std::string m_name;
    testsupport::Child m_jackd;
    bool m_up = false;
};

}  // namespace testsupport
