/*
 * Listens for OSC messages on a UDP socket in a thread of its own and passes them on as checked
 * commands. Run receives a datagram, ParseRemoteMessage turns it into a command stamped with the
 * clip time, and RemoteQueue holds it until Drain applies it on the caller's thread. The wake
 * callback runs only when the queue was empty, so one wake stands for a whole batch and Drain
 * takes everything at once. Refusals go to stderr through RefusalLog, which limits the lines per
 * second. A byte in the stop pipe ends the thread.
 */
#include "OscRemote.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lo/lo_lowlevel.h>

namespace {

constexpr std::size_t kMaxNameLength = 49;  // the stores' name rule
constexpr std::size_t kMaxDatagram = 65536;

// A name as the stores take it: valid UTF-8 of 1..49 characters that XML
// can hold (tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD, U+10000..U+10FFFF).
std::optional<std::wstring> DecodeName(const char* text) {
    std::wstring name;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The lead byte's high bits give the number of bytes that follow, and its low bits start
        // the value. 0xC3 0xA9 leaves c = 3 with one more byte, then (3 << 6) | 0x29 = 0xE9.
        uint32_t c = *p;
        int more = 0;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            more = 3;
        } else {
            return std::nullopt;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            // The terminating zero fails this test too, so a sequence cut short at the end of the
            // text is never read past.
            if ((*p & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (*p & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // The minimum is looked up by the count of following bytes: 0xC0 0xAF decodes to 0x2F,
        // below the 0x80 that a two-byte form must reach, and is refused.
        if (c < kMinimum[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF)
            return std::nullopt;
        name.push_back(static_cast<wchar_t>(c));
        // Checked inside the loop, so a long text is given up at its 50th character. wchar_t holds
        // a whole code point on Linux, which makes size() a count of characters, not bytes.
        if (name.size() > kMaxNameLength) return std::nullopt;
    }
    if (name.empty()) return std::nullopt;
    return name;
}

// A stranger's address, fit for one line of a terminal.
std::string Printable(const char* text, std::size_t limit = 64) {
    // The limit counts bytes of the text, not of the result: an escaped byte takes four
    // characters, so 64 bytes can give 256 before the dots.
    std::string out;
    for (std::size_t i = 0; text[i] && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (std::strlen(text) > limit) out += "...";
    return out;
}

struct Address {
    const char* path;
    RemoteCommand::Kind kind;
    const char* expects;  // what the error line says is wanted
};

// The last column only words the error line. The ranges that count are in CheckArguments, so a
// change to a range has to be made in both places.
constexpr Address kAddresses[] = {
    {"/tamber/play", RemoteCommand::Kind::Play, "one int 0 or 1, or a float 0..1"},
    {"/tamber/tap", RemoteCommand::Kind::Tap, "no arguments, or one int 0 or 1, or a float 0..1"},
    {"/tamber/bpm", RemoteCommand::Kind::Bpm, "one number, 20..999"},
    {"/tamber/clearbeat", RemoteCommand::Kind::ClearBeat,
     "no arguments, or one int 0 or 1, or a float 0..1"},
    {"/tamber/beatcount", RemoteCommand::Kind::BeatCount, "one number, 1..100"},
    {"/tamber/position", RemoteCommand::Kind::Position, "one number, 0..1"},
    {"/tamber/sequence", RemoteCommand::Kind::Sequence,
     "one string, a name of 1..49 characters"},
    {"/tamber/keyframe", RemoteCommand::Kind::Keyframe,
     "one string, a name of 1..49 characters"},
    {"/tamber/stream", RemoteCommand::Kind::Stream,
     "one int 0 or 1 or a float 0..1, then optionally a port 0..65535"},
};

// One argument's value. liblo's argument pointers point into the message's
// bytes, aligned to 4 only, while lo_arg itself wants the alignment of its
// 64-bit members: the value is copied out, never read through the union.
template <typename T>
T Argument(const lo_arg* arg) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(arg), sizeof value);
    return value;
}

// One number of a message: controller apps send floats for buttons and
// faders where a script would send an int, so either is taken. Nothing
// else is a number; a float that is not finite is none.
std::optional<double> Number(char type, const lo_arg* arg) {
    if (type == 'i') return Argument<int32_t>(arg);
    if (type != 'f') return std::nullopt;
    const double value = Argument<float>(arg);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A toggle: the ints 0 and 1, or a float 0..1 that is on from 0.5.
std::optional<bool> Toggle(char type, const lo_arg* arg) {
    const std::optional<double> value = Number(type, arg);
    if (!value) return std::nullopt;
    if (type == 'i' && *value != 0.0 && *value != 1.0) return std::nullopt;
    if (*value < 0.0 || *value > 1.0) return std::nullopt;
    // From 0.5 up is on: a fader at 0.49 is off, at 0.5 on.
    return *value >= 0.5;
}

// The single number of a message, or none.
std::optional<double> OnlyNumber(const std::string& types, lo_arg** argv) {
    // The count is checked first, so argv is not read for a message without arguments.
    return types.size() == 1 ? Number(types[0], argv[0]) : std::nullopt;
}

// NothingToDo keeps a valid message without effect, such as a button's release, apart from a
// refused one, so that it is not reported as an error.
enum class Check { Refused, Accepted, NothingToDo };

// Checks the arguments of a message to a known address.
Check CheckArguments(RemoteCommand& command, const char* types, lo_arg** argv) {
    // liblo gives the types without their leading comma, one character per argument, so t.size()
    // is the number of arguments and t[i] describes argv[i].
    const std::string t = types ? types : "";
    switch (command.kind) {
    case RemoteCommand::Kind::Tap:
    case RemoteCommand::Kind::ClearBeat: {
        if (t.empty()) return Check::Accepted;
        // A button's press (1) acts; its release (0) is taken and does nothing.
        const std::optional<bool> pressed = t.size() == 1 ? Toggle(t[0], argv[0]) : std::nullopt;
        if (!pressed) return Check::Refused;
        return *pressed ? Check::Accepted : Check::NothingToDo;
    }
    case RemoteCommand::Kind::Play: {
        const std::optional<bool> on = t.size() == 1 ? Toggle(t[0], argv[0]) : std::nullopt;
        if (!on) return Check::Refused;
        command.value = *on ? 1 : 0;
        return Check::Accepted;
    }
    case RemoteCommand::Kind::BeatCount: {
        const std::optional<double> count = OnlyNumber(t, argv);
        // The bounds are those of the rounding below: 0.5 becomes 1 and 100.49 becomes 100, while
        // 100.5 would become 101.
        if (!count || *count < 0.5 || *count >= 100.5) return Check::Refused;
        command.value = static_cast<int>(std::lround(*count));
        return Check::Accepted;
    }
    case RemoteCommand::Kind::Bpm: {
        const std::optional<double> bpm = OnlyNumber(t, argv);
        if (!bpm || *bpm < 20.0 || *bpm > 999.0) return Check::Refused;
        command.number = *bpm;
        return Check::Accepted;
    }
    case RemoteCommand::Kind::Position: {
        const std::optional<double> position = OnlyNumber(t, argv);
        if (!position || *position < 0.0 || *position > 1.0) return Check::Refused;
        command.number = *position;
        return Check::Accepted;
    }
    case RemoteCommand::Kind::Sequence:
    case RemoteCommand::Kind::Keyframe: {
        if (t != "s") return Check::Refused;
        // A string argument is its bytes in place (liblo checked the
        // terminator against the datagram's end).
        std::optional<std::wstring> name = DecodeName(reinterpret_cast<const char*>(argv[0]));
        if (!name) return Check::Refused;
        command.name = std::move(*name);
        return Check::Accepted;
    }
    case RemoteCommand::Kind::Stream: {
        if (t.empty() || t.size() > 2) return Check::Refused;
        const std::optional<bool> on = Toggle(t[0], argv[0]);
        if (!on) return Check::Refused;
        command.value = *on ? 1 : 0;
        // Without a second argument the command's port keeps the value it was constructed with.
        if (t.size() == 2) {
            // A port is a whole number, whichever type carries it.
            const std::optional<double> port = Number(t[1], argv[1]);
            // 9000.0 passes and 9000.5 does not. The range is checked before the cast, so the
            // value fits an int.
            if (!port || *port < 0.0 || *port > 65535.0 || *port != std::floor(*port))
                return Check::Refused;
            command.port = static_cast<int>(*port);
        }
        return Check::Accepted;
    }
    }
    return Check::Refused;
}

// Owns a message that liblo made.
struct MessageOwner {
    lo_message message;
    ~MessageOwner() {
        if (message) lo_message_free(message);
    }
};

}  // namespace

// Gives the command, or nothing with the reason in error. Nothing with an empty error means the
// message was valid but asks for no action; Run relies on this to tell the two apart.
std::optional<RemoteCommand> ParseRemoteMessage(const void* data, std::size_t size,
                                                double clipTime, std::string& error) {
    if (size == 0 || size > kMaxDatagram) {
        error = "not an OSC message";
        return std::nullopt;
    }
    // liblo's parser wants a writable buffer; it checks every length and
    // padding against size before it reads.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    // The path points into copy, so copy has to outlive each use of path below.
    const char* path = lo_get_path(copy.data(), static_cast<ssize_t>(copy.size()));
    if (!path) {
        error = "not an OSC message";
        return std::nullopt;
    }
    // A bundle starts with this string where a message has its address, so the path alone tells
    // them apart.
    if (std::strcmp(path, "#bundle") == 0) {
        error = "OSC bundles are not accepted";
        return std::nullopt;
    }
    const Address* address = nullptr;
    for (const Address& a : kAddresses)
        if (std::strcmp(path, a.path) == 0) address = &a;
    if (!address) {
        error = "unknown address " + Printable(path);
        return std::nullopt;
    }
    int result = 0;
    // The types and arguments read below belong to this message, which the owner frees on each way
    // out. A name is decoded into the command's own string first, so nothing returned points into
    // the message.
    MessageOwner owner{lo_message_deserialise(copy.data(), copy.size(), &result)};
    if (!owner.message) {
        error = std::string(address->path) + ": malformed message";
        return std::nullopt;
    }
    RemoteCommand command;
    command.kind = address->kind;
    command.clipTime = clipTime;
    switch (CheckArguments(command, lo_message_get_types(owner.message),
                           lo_message_get_argv(owner.message))) {
    case Check::Accepted: return command;
    // The caller's string may still hold an earlier reason, so it is emptied to mark this as no
    // refusal.
    case Check::NothingToDo: error.clear(); return std::nullopt;
    case Check::Refused: break;
    }
    error = std::string(address->path) + ": expected " + address->expects;
    return std::nullopt;
}

// Adds a command and returns whether the queue was empty before, which is when the receiver needs
// waking. A false result means either that commands were already waiting or that a surplus tap was
// dropped.
bool RemoteQueue::Push(RemoteCommand command) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the erase below: a new Bpm replacing the only waiting one empties the list for
    // a moment, but the wake for that batch has already been asked for.
    const bool wasEmpty = m_entries.empty();
    if (command.kind == RemoteCommand::Kind::Tap) {
        const auto taps = std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
            return e.command.kind == RemoteCommand::Kind::Tap;
        });
        // Taps past this many within one GUI turn carry no tempo a
        // performer could mean; they are dropped.
        if (static_cast<std::size_t>(taps) >= kMaxTaps) return false;
    } else {
        // Only the newest command of a kind is kept, and it takes the later place: Bpm 120, Play,
        // Bpm 130 leaves Play, Bpm 130. A fast fader therefore cannot pile up entries. Taps are
        // exempt because each one's time matters.
        std::erase_if(m_entries, [&](const Entry& e) { return e.command.kind == command.kind; });
    }
    m_entries.push_back({m_next++, std::move(command)});
    return wasEmpty;
}

// Empties the queue and returns its commands in the order they were pushed. Only the swap happens
// under the lock, so Push never waits for the sorting or for the commands being applied.
std::vector<RemoteCommand> RemoteQueue::Take() {
    std::vector<Entry> entries;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        entries.swap(m_entries);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    std::vector<RemoteCommand> commands;
    commands.reserve(entries.size());
    for (Entry& e : entries) commands.push_back(std::move(e.command));
    return commands;
}

RefusalLog::RefusalLog(Clock clock, Writer writer)
    : m_clock(std::move(clock)), m_writer(std::move(writer)) {
    m_windowStart = m_clock();
}

// Flushing first closes a window that has run out, so its count of omitted lines is written before
// this reason, and this line is counted in the new window.
void RefusalLog::Refused(const std::string& reason) {
    Flush();
    if (m_written < kLinesPerSecond) {
        ++m_written;
        m_writer("tamber: OSC message ignored: " + reason);
    } else {
        ++m_omitted;
    }
}

void RefusalLog::Flush() {
    const double now = m_clock();
    // A window lasts at least one second: one begun at 10.0 stays open at 10.9 and is closed by
    // the first call at 11.0 or later.
    if (now < m_windowStart + 1.0) return;
    WriteCount();
    m_windowStart = now;
    m_written = 0;
}

// Seconds until the omitted count is due, or -1 when nothing was left out. With a window begun at
// 10.0 and the clock at 10.4 it gives 0.6; once overdue it gives 0.
double RefusalLog::Wait() const {
    if (m_omitted == 0) return -1.0;
    return std::max(0.0, m_windowStart + 1.0 - m_clock());
}

void RefusalLog::WriteCount() {
    if (m_omitted == 0) return;
    m_writer("tamber: " + std::to_string(m_omitted) + " more OSC message" +
             (m_omitted == 1 ? "" : "s") + " ignored");
    m_omitted = 0;
}

void ApplyRemoteCommand(const RemoteCommand& command, PerformanceActions& actions) {
    switch (command.kind) {
    case RemoteCommand::Kind::Play: actions.Play(command.value != 0); break;
    // The tap carries the clip time stamped when it was parsed, so a delay before Drain does not
    // shift the beat.
    case RemoteCommand::Kind::Tap: actions.Tap(command.clipTime); break;
    case RemoteCommand::Kind::Bpm: actions.SetBpm(command.number, command.clipTime); break;
    case RemoteCommand::Kind::ClearBeat: actions.ClearBeat(); break;
    case RemoteCommand::Kind::BeatCount: actions.SetBeatCount(command.value); break;
    case RemoteCommand::Kind::Position: actions.SetPosition(command.number); break;
    case RemoteCommand::Kind::Sequence: actions.LoadSequence(command.name); break;
    case RemoteCommand::Kind::Keyframe: actions.JumpToKeyframe(command.name); break;
    case RemoteCommand::Kind::Stream: actions.SetStream(command.value != 0, command.port); break;
    }
}

// Returns a listener whose thread is already running, or null with the reason in error. Each early
// return lets the unique_ptr close what was opened so far.
std::unique_ptr<OscRemote> OscRemote::Start(const std::string& host, int port, Clock clock,
                                            Wake wake, std::string& error,
                                            RefusalLog::Clock logClock) {
    // Port 0 is allowed: the system then picks a free port, which is read back after binding.
    if (port < 0 || port > 65535) {
        error = "port " + std::to_string(port) + " is not a UDP port";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // A numeric address only: the settings name where to listen, no lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        error = "address " + Printable(host.c_str()) + " is not a numeric IP address";
        return nullptr;
    }
    std::unique_ptr<OscRemote> remote(new OscRemote);
    remote->m_socket.reset(socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int bound = -1;
    int bindErrno = 0;
    if (remote->m_socket) {
        bound = bind(remote->m_socket.get(), found->ai_addr, found->ai_addrlen);
        // Saved at once, because freeaddrinfo below may change errno before the message is built.
        bindErrno = errno;
    } else {
        bindErrno = errno;
    }
    freeaddrinfo(found);
    if (bound != 0) {
        error = "cannot listen on " + Printable(host.c_str()) + " port " + service + ": " +
                std::strerror(bindErrno);
        return nullptr;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Asks the socket for its actual port, which differs from the requested one when that was 0.
    if (getsockname(remote->m_socket.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char portText[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&local), length, nullptr, 0, portText,
                        sizeof portText, NI_NUMERICSERV) == 0)
            remote->m_port = std::atoi(portText);
    }
    remote->m_stopPipe = tamber::makePipe(O_CLOEXEC);
    if (!remote->m_stopPipe.readEnd) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // Run reads these members without a lock, so they must all be set before the thread starts.
    remote->m_clock = std::move(clock);
    remote->m_wake = std::move(wake);
    remote->m_logClock = logClock ? std::move(logClock) : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // The thread holds a plain pointer to the object. Moving the returned unique_ptr leaves the
    // object where it is, and the destructor joins before it goes.
    remote->m_thread = std::thread(&OscRemote::Run, remote.get());
    return remote;
}

// The byte wakes the thread even from an endless poll, and the join keeps the socket, pipe and
// queue alive until Run has left them. After a failed Start there is no thread to stop.
OscRemote::~OscRemote() {
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopPipe.writeEnd.get(), &stop, 1);
        m_thread.join();
    }
}

void OscRemote::Drain(PerformanceActions& actions) {
    for (const RemoteCommand& command : m_queue.Take()) ApplyRemoteCommand(command, actions);
}

void OscRemote::Run() {
    std::vector<char> buffer(kMaxDatagram);
    // Each line is written whole, with one call.
    RefusalLog log(m_logClock, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    for (;;) {
        // While lines are left out, wake when their count is due (every
        // quarter second at least, so a clock that is not the wall clock is
        // read again).
        const double wait = log.Wait();
        // A negative timeout makes poll wait without end. Rounding up turns a remaining 0.0004 s
        // into 1 ms; rounding down would give 0 and spin until the count is due.
        const int timeout =
            wait < 0 ? -1 : static_cast<int>(std::ceil(std::min(wait, 0.25) * 1000));
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {m_stopPipe.readEnd.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the socket, so a steady stream of messages cannot hold up the
        // destructor.
        if (fds[1].revents) return;
        // Runs after a timeout as well as after a message, so the omitted count is written even
        // when no more messages come.
        log.Flush();
        if (!(fds[0].revents & POLLIN)) continue;
        // With MSG_TRUNC the result is the datagram's full length even when the buffer was too
        // small, which is how the next check notices one that was cut.
        const ssize_t received = recv(m_socket.get(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (received < 0) continue;
        if (static_cast<std::size_t>(received) > buffer.size()) {
            log.Refused("too long");
            continue;
        }
        std::string error;
        // The clip clock is read here, on the listening thread, as the message arrives and before
        // any wait in the queue.
        std::optional<RemoteCommand> command = ParseRemoteMessage(
            buffer.data(), static_cast<std::size_t>(received), m_clock ? m_clock() : 0.0, error);
        if (!command) {
            if (!error.empty()) log.Refused(error);
            continue;
        }
        // Push has released the lock by the time the callback runs, so the callback may itself
        // reach the queue. It is called on this thread, not on the one that drains.
        if (m_queue.Push(std::move(*command)) && m_wake) m_wake();
    }
}
