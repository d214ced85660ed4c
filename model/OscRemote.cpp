/*
 * Takes OSC messages from a UDP socket on a thread of its own and hands them over as checked
 * commands. Start binds the socket and launches Run, which polls it, has ParseRemoteMessage turn
 * each datagram into a command or a reason, and passes these to the queue or to the refusal log. A
 * push into an empty queue wakes the receiver, whose Drain then runs the waiting commands. The two
 * threads meet in the queue, under its mutex; the other members Run uses are set before it starts.
 * The destructor stops the thread through a pipe.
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

constexpr std::size_t kMaxDatagram = 65536;

// A stranger's address, fit for one line of a terminal.
std::string Printable(const char* text, std::size_t limit = 64) {
    // The limit counts bytes read, not characters written: a line feed comes out as the four
    // characters \x0a, so 64 such bytes make 256.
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

constexpr std::string_view kPrefix = "/tamber/";

// One argument's value. liblo's argument pointers point into the message's
// bytes, aligned to 4 only, while lo_arg itself wants the alignment of its
// 64-bit members: the value is copied out, never read through the union.
template <typename T>
T Argument(const lo_arg* arg) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(arg), sizeof value);
    return value;
}

// The arguments of a message as the command table takes them: ints, floats
// and strings; any other type is none of those.
std::vector<RawArgument> Arguments(const char* types, lo_arg** argv) {
    std::vector<RawArgument> args;
    for (std::size_t i = 0; types && types[i]; ++i) {
        switch (types[i]) {
        case 'i': args.push_back(RawArgument::Int(Argument<int32_t>(argv[i]))); break;
        case 'f': args.push_back(RawArgument::Float(Argument<float>(argv[i]))); break;
        case 's':
            // A string argument is its bytes in place (liblo checked the
            // terminator against the datagram's end).
            args.push_back(RawArgument::String(reinterpret_cast<const char*>(argv[i])));
            break;
        // An unknown type still fills its place. Were it skipped, /tamber/tap with the one
        // argument F would look like a bare tap.
        default: args.push_back({}); break;
        }
    }
    return args;
}

// Owns a message that liblo made.
struct MessageOwner {
    lo_message message;
    ~MessageOwner() {
        if (message) lo_message_free(message);
    }
};

}  // namespace

// The address is looked up before the message is built, so an unknown one costs no deserialising.
// On success error is left as it was.
std::optional<RemoteCommand> ParseRemoteMessage(const void* data, std::size_t size, double clipTime,
                                                std::string& error) {
    if (size == 0 || size > kMaxDatagram) {
        error = "not an OSC message";
        return std::nullopt;
    }
    // liblo's parser wants a writable buffer; it checks every length and
    // padding against size before it reads.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    // path, and address after it, point into copy, which must stay alive until the last error text
    // is made.
    const char* path = lo_get_path(copy.data(), static_cast<ssize_t>(copy.size()));
    if (!path) {
        error = "not an OSC message";
        return std::nullopt;
    }
    if (std::strcmp(path, "#bundle") == 0) {
        error = "OSC bundles are not accepted";
        return std::nullopt;
    }
    const std::string_view address = path;
    const CommandSpec* spec =
        address.starts_with(kPrefix) ? FindRemoteCommand(address.substr(kPrefix.size())) : nullptr;
    if (!spec) {
        error = "unknown address " + Printable(path);
        return std::nullopt;
    }
    int result = 0;
    // argv points into memory the message owns, so owner has to last until ParseArguments is done.
    MessageOwner owner{lo_message_deserialise(copy.data(), copy.size(), &result)};
    if (!owner.message) {
        error = std::string(address) + ": malformed message";
        return std::nullopt;
    }
    const std::vector<RawArgument> args =
        Arguments(lo_message_get_types(owner.message), lo_message_get_argv(owner.message));
    RemoteCommand command;
    // A release, such as /tamber/tap with 0, leaves error empty, which Run takes as nothing to
    // log.
    switch (ParseArguments(*spec, args, clipTime, command)) {
    case ParseResult::Accepted: return command;
    case ParseResult::Released: error.clear(); return std::nullopt;
    case ParseResult::Refused: break;
    }
    error = std::string(address) + ": expected " + DescribeArguments(*spec);
    return std::nullopt;
}

bool RemoteQueue::Push(RemoteCommand command) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Noted before the erase below: replacing the only entry empties the queue for a moment, yet
    // its wake has already been asked for.
    const bool wasEmpty = m_entries.empty();
    const CommandId kind = command.kind;
    if (SpecOf(kind).repeat == RepeatRule::OncePerPress) {
        const auto presses = std::count_if(m_entries.begin(), m_entries.end(),
                                           [&](const Entry& e) { return e.command.kind == kind; });
        // Presses past this many within one GUI turn carry no tempo or
        // intent a performer could mean; they are dropped.
        if (static_cast<std::size_t>(presses) >= kMaxTaps) return false;
    } else {
        // The newer command joins at the end instead of taking the old one's place: bpm, tap, bpm
        // runs as tap, bpm.
        std::erase_if(m_entries, [&](const Entry& e) { return e.command.kind == command.kind; });
    }
    m_entries.push_back({m_next++, std::move(command)});
    return wasEmpty;
}

// The swap keeps the lock short, with sorting done outside it, and leaves the queue empty, so the
// next Push asks for a wake again.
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

void RefusalLog::Refused(const std::string& reason) {
    // An expired second is closed first, so this reason counts against the new one. Seven refusals
    // at once write five lines and leave two for the count.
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
    if (now < m_windowStart + 1.0) return;
    WriteCount();
    m_windowStart = now;
    m_written = 0;
}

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

std::unique_ptr<OscRemote> OscRemote::Start(const std::string& host, int port, Clock clock,
                                            Wake wake, std::string& error,
                                            RefusalLog::Clock logClock) {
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
        // Kept at once, because freeaddrinfo may change errno before the text is made.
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
    // Port 0 lets the system choose, so the real port is read back; sockaddr_storage has room for
    // either address family.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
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
    remote->m_clock = std::move(clock);
    remote->m_wake = std::move(wake);
    remote->m_logClock = logClock ? std::move(logClock) : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // Last, because Run reads the socket, pipe and callbacks without a lock. A return before this
    // point leaves no thread, and the destructor then skips the join.
    remote->m_thread = std::thread(&OscRemote::Run, remote.get());
    return remote;
}

OscRemote::~OscRemote() {
    if (m_thread.joinable()) {
        const char stop = 1;
        // The byte is never read out, so the pipe stays readable and poll returns whenever Run
        // next gets there.
        [[maybe_unused]] const ssize_t written = write(m_stopPipe.writeEnd.get(), &stop, 1);
        m_thread.join();
    }
}

void OscRemote::Drain(PerformanceActions& actions) {
    // Take has released the lock before the commands run, so the network thread can go on pushing;
    // what arrives meanwhile brings its own wake.
    for (const RemoteCommand& command : m_queue.Take()) RunCommand(command, actions);
}

void OscRemote::Run() {
    std::vector<char> buffer(kMaxDatagram);
    // Each line is written whole, with one call.
    RefusalLog log(m_logClock,
                   [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    for (;;) {
        // While lines are left out, wake when their count is due (every
        // quarter second at least, so a clock that is not the wall clock is
        // read again).
        const double wait = log.Wait();
        // Rounded up: a wait of 0.0004 s becomes 1 ms, where rounding down to 0 would make poll
        // spin.
        const int timeout =
            wait < 0 ? -1 : static_cast<int>(std::ceil(std::min(wait, 0.25) * 1000));
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {m_stopPipe.readEnd.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the socket, so a steady stream of datagrams cannot put off the stop.
        if (fds[1].revents) return;
        log.Flush();
        if (!(fds[0].revents & POLLIN)) continue;
        // With MSG_TRUNC Linux returns the datagram's full length even when it was cut, which is
        // what the length test below relies on.
        const ssize_t received = recv(m_socket.get(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (received < 0) continue;
        if (static_cast<std::size_t>(received) > buffer.size()) {
            log.Refused("too long");
            continue;
        }
        std::string error;
        std::optional<RemoteCommand> command = ParseRemoteMessage(
            buffer.data(), static_cast<std::size_t>(received), m_clock ? m_clock() : 0.0, error);
        if (!command) {
            if (!error.empty()) log.Refused(error);
            continue;
        }
        // Push has let go of the mutex by the time the wake is called. Further commands bring no
        // wake until Drain has emptied the queue.
        if (m_queue.Push(std::move(*command)) && m_wake) m_wake();
    }
}
