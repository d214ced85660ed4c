#pragma once
// Remote control over Open Sound Control: one UDP socket, bound to a local
// address from the settings (127.0.0.1 unless they say otherwise), read by a
// thread of its own. Each datagram is checked completely there: address,
// type tags and ranges (see ParseRemoteMessage); anything else is ignored
// with one line on standard error, at most a few a second (see RefusalLog).
// Checked commands wait in a small coalescing queue and are applied on the
// GUI thread by Drain, so a flood costs the GUI a bounded amount of work
// however many datagrams arrive.
//
// Nothing that arrives here opens a file or runs anything: names are only
// looked up in the stores that are already open.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "UniqueFd.h"

// One checked remote command: a command of the table (Commands.h).
using RemoteCommand = Command;

// The address space is /tamber/<name> for every command of the table, its
// arguments as the table types them: a number is an int or a float (as
// controller apps send floats for buttons and faders), a toggle the int 0 or
// 1, or a float 0..1 that is on from 0.5, text an OSC string of UTF-8:
//   /tamber/play       toggle        on plays, off stops
//   /tamber/tap        [toggle]      taps; with an argument only when on
//   /tamber/bpm        number        20..999 beats per minute
//   /tamber/clearbeat  [toggle]      as tap
//   /tamber/beatcount  number        1..100, rounded to the nearest
//   /tamber/position   number        0..1
//   /tamber/sequence   s             name, 1..49 characters of UTF-8
//   /tamber/keyframe   s             name, 1..49 characters of UTF-8
//   /tamber/stream     toggle [n]    on or off; optional port 0..65535, whole
//   /tamber/output     [toggle]      output window open or closed; none switches
//   /tamber/fullscreen [toggle]      output full screen or not; none switches
//   /tamber/rangestart [toggle]      "{"; as tap
//   /tamber/rangeend   [toggle]      "}"; as tap
//   /tamber/loop       toggle        "Loop:" on or off
// Returns the command, or nullopt with a one-line reason in error; nullopt
// with error empty for a message that is taken but asks for nothing (a
// button's release). Bundles are refused. clipTime stamps taps and tempi.
std::optional<RemoteCommand> ParseRemoteMessage(const void* data, std::size_t size, double clipTime,
                                                std::string& error);

// Pending commands, merged by each command's repeat rule: one slot for a
// command whose newest wins (it replaces the older), at most kMaxTaps of one
// whose every press runs; commands are applied in the order they arrived.
class RemoteQueue {
public:
    static constexpr std::size_t kMaxTaps = kMaxQueuedPresses;

    // Adds a command; true when the queue was empty (the GUI needs waking).
    bool Push(RemoteCommand command);
    // Takes everything pending, oldest first.
    std::vector<RemoteCommand> Take();

private:
    struct Entry {
        uint64_t order;
        RemoteCommand command;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_next = 0;
};

// The lines about refused messages. A flood of them (from anyone, when the
// remote listens on the network) must not fill a disk through a redirected
// standard error: at most kLinesPerSecond lines are written in each second,
// and the ones left out are then told in one line counting them.
class RefusalLog {
public:
    static constexpr int kLinesPerSecond = 5;
    // Seconds of a monotonic clock; may be called from any thread.
    using Clock = std::function<double()>;
    // Takes one whole line (without its line feed).
    using Writer = std::function<void(const std::string&)>;

    RefusalLog(Clock clock, Writer writer);

    // A message was refused for `reason`.
    void Refused(const std::string& reason);
    // Writes the count of the lines left out once their second is over;
    // call it when Wait says so.
    void Flush();
    // Seconds until Flush has a count to write; negative when nothing is
    // left out.
    double Wait() const;

private:
    void WriteCount();

    Clock m_clock;
    Writer m_writer;
    double m_windowStart = 0.0;
    int m_written = 0;       // lines written since m_windowStart
    uint64_t m_omitted = 0;  // lines left out since m_windowStart
};

class OscRemote {
public:
    // Clock for stamping arrivals; must be safe to call from any thread.
    using Clock = std::function<double()>;
    // Called from the network thread when commands are waiting and no wake
    // is outstanding; the receiver then calls Drain on the GUI thread.
    using Wake = std::function<void()>;

    // Binds host (a numeric IPv4 or IPv6 address) and UDP port and starts
    // reading. Null with a reason in error when the address does not parse
    // or the port cannot be bound (for example when it is in use). logClock
    // paces the lines about refused messages (the monotonic clock unless
    // given).
    static std::unique_ptr<OscRemote> Start(const std::string& host, int port, Clock clock,
                                            Wake wake, std::string& error,
                                            RefusalLog::Clock logClock = {});
    // Stops the thread and closes the socket; no Wake is called afterwards.
    ~OscRemote();
    OscRemote(const OscRemote&) = delete;
    OscRemote& operator=(const OscRemote&) = delete;

    // Applies the waiting commands (GUI thread).
    void Drain(PerformanceActions& actions);
    // The bound port (useful when 0 was asked for).
    int Port() const { return m_port; }

private:
    OscRemote() = default;
    void Run();

    tamber::UniqueFd m_socket;
    tamber::Pipe m_stopPipe;
    int m_port = 0;
    Clock m_clock;
    Wake m_wake;
    RefusalLog::Clock m_logClock;
    RemoteQueue m_queue;
    std::thread m_thread;
};
