// The remote control's checks and queue, with liblo's own command-line
// client (oscsend) and hand-made datagrams as the senders.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Child.h"
#include "OscRemote.h"
#include "RecordingActions.h"
#include "TempDir.h"
#include "UdpPorts.h"
#include "UniqueFd.h"
#include "WaitUntil.h"

namespace {

// Standard error of this process into a file while the object lives.
class StderrCapture {
public:
    StderrCapture() : m_path(m_dir / "stderr.txt") {
        std::fflush(stderr);
        m_saved.reset(dup(2));
        const tamber::UniqueFd file(open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        dup2(file.get(), 2);
    }
    ~StderrCapture() { Stop(); }
    void Stop() {
        if (!m_saved) return;
        std::fflush(stderr);
        dup2(m_saved.get(), 2);
        m_saved.reset();
    }
    std::vector<std::string> Lines() const {
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    testsupport::TempDir m_dir{"osc"};
    std::filesystem::path m_path;
    tamber::UniqueFd m_saved;
};

// A remote control on a free port of 127.0.0.1 whose arrivals are stamped
// 12.5 and whose wakes are counted. Its lines about refused messages are
// paced by logTime, which only the test moves.
struct Remote {
    std::atomic<int> wakes{0};
    std::atomic<double> logTime{0.0};
    std::unique_ptr<OscRemote> remote;
    Recorder recorder;

    Remote() {
        std::string error;
        remote = OscRemote::Start(
            "127.0.0.1", 0, [] { return 12.5; }, [this] { ++wakes; }, error,
            [this] { return logTime.load(); });
        EXPECT_TRUE(remote) << error;
    }
    // A second later on the log's clock: every refusal gets its line again.
    void NextSecond() { logTime = logTime + 1.0; }
    // Drains until the recorder's last line is `last`.
    bool DrainUntil(const std::string& last) {
        return testsupport::waitUntil([&] {
            remote->Drain(recorder);
            return !recorder.lines.empty() && recorder.lines.back() == last;
        });
    }
};

void OscSend(int port, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::Child child(argv);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0) << "oscsend failed for " << args[0];
}

// OSC bytes written from the format's description: strings padded with
// zeros to a multiple of 4, numbers big-endian.
struct Osc {
    std::string bytes;
    static std::string Padded(const std::string& s) {
        std::string out = s;
        out.push_back('\0');
        while (out.size() % 4) out.push_back('\0');
        return out;
    }
    Osc(const std::string& path, const std::string& types) {
        bytes = Padded(path) + Padded("," + types);
    }
    Osc& Int(int32_t v) {
        const uint32_t be = htonl(static_cast<uint32_t>(v));
        bytes.append(reinterpret_cast<const char*>(&be), 4);
        return *this;
    }
    Osc& Float(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return Int(static_cast<int32_t>(bits));
    }
};

void SendRaw(int port, const std::string& bytes) {
    const tamber::UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// A button's release: taken without a line, and nothing done.
const std::string kTakenQuietly = "(nothing)";

const std::vector<std::string> kSentinel = {"/tamber/beatcount", "i", "77"};
const std::string kSentinelLine = "beatcount 77";

}  // namespace

// Catches an address, type or range that is accepted wrongly, a valid
// message that is refused, and arguments that reach the action changed.
TEST(OscRemote, EveryAddressTakesExactlyItsArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string action;  // empty: refused
    };
    const Case cases[] = {
        {{"/tamber/play", "i", "1"}, "play 1"},
        {{"/tamber/play", "i", "0"}, "play 0"},
        {{"/tamber/play", "i", "2"}, ""},
        // Controller apps send floats for buttons and faders.
        {{"/tamber/play", "f", "1"}, "play 1"},
        {{"/tamber/play", "f", "0.5"}, "play 1"},
        {{"/tamber/play", "f", "0.49"}, "play 0"},
        {{"/tamber/play", "f", "0"}, "play 0"},
        {{"/tamber/play", "f", "1.5"}, ""},
        {{"/tamber/play", "f", "-0.1"}, ""},
        {{"/tamber/play", "f", "nan"}, ""},
        {{"/tamber/play", "ii", "1", "1"}, ""},
        {{"/tamber/play", "s", "1"}, ""},
        {{"/tamber/play"}, ""},
        {{"/tamber/tap"}, "tap 12.5"},
        {{"/tamber/tap", "i", "1"}, "tap 12.5"},
        {{"/tamber/tap", "f", "1"}, "tap 12.5"},
        {{"/tamber/tap", "f", "0"}, kTakenQuietly},
        {{"/tamber/tap", "i", "0"}, kTakenQuietly},
        {{"/tamber/tap", "i", "2"}, ""},
        {{"/tamber/tap", "ff", "1", "1"}, ""},
        {{"/tamber/tap", "s", "x"}, ""},
        {{"/tamber/bpm", "f", "120"}, "bpm 120 12.5"},
        {{"/tamber/bpm", "f", "128"}, "bpm 128 12.5"},
        {{"/tamber/bpm", "f", "20"}, "bpm 20 12.5"},
        {{"/tamber/bpm", "f", "999"}, "bpm 999 12.5"},
        {{"/tamber/bpm", "f", "19.5"}, ""},
        {{"/tamber/bpm", "f", "1000"}, ""},
        {{"/tamber/bpm", "f", "nan"}, ""},
        {{"/tamber/bpm", "f", "inf"}, ""},
        {{"/tamber/bpm", "i", "120"}, "bpm 120 12.5"},
        {{"/tamber/bpm", "i", "1000"}, ""},
        {{"/tamber/bpm", "ff", "120", "1"}, ""},
        {{"/tamber/clearbeat"}, "clearbeat"},
        {{"/tamber/clearbeat", "s", "x"}, ""},
        {{"/tamber/clearbeat", "f", "1"}, "clearbeat"},
        {{"/tamber/clearbeat", "f", "0"}, kTakenQuietly},
        {{"/tamber/beatcount", "i", "1"}, "beatcount 1"},
        {{"/tamber/beatcount", "i", "100"}, "beatcount 100"},
        {{"/tamber/beatcount", "i", "0"}, ""},
        {{"/tamber/beatcount", "i", "101"}, ""},
        {{"/tamber/beatcount", "i", "-8"}, ""},
        {{"/tamber/beatcount", "f", "8"}, "beatcount 8"},
        {{"/tamber/beatcount", "f", "7.6"}, "beatcount 8"},
        {{"/tamber/beatcount", "f", "100.4"}, "beatcount 100"},
        {{"/tamber/beatcount", "f", "100.5"}, ""},
        {{"/tamber/beatcount", "f", "0.4"}, ""},
        {{"/tamber/beatcount", "f", "inf"}, ""},
        {{"/tamber/position", "f", "0"}, "position 0"},
        {{"/tamber/position", "f", "0.25"}, "position 0.25"},
        {{"/tamber/position", "f", "1"}, "position 1"},
        {{"/tamber/position", "f", "1.01"}, ""},
        {{"/tamber/position", "f", "-0.01"}, ""},
        {{"/tamber/position", "d", "0.5"}, ""},
        {{"/tamber/position", "i", "1"}, "position 1"},
        {{"/tamber/position", "i", "2"}, ""},
        {{"/tamber/sequence", "s", "verse"}, "sequence verse"},
        {{"/tamber/sequence", "s", "caf\xc3\xa9"}, "sequence cafU+233"},
        {{"/tamber/sequence", "s", ""}, ""},
        {{"/tamber/sequence", "s", std::string(50, 'a')}, ""},
        {{"/tamber/sequence", "s", std::string(49, 'a')}, "sequence " + std::string(49, 'a')},
        {{"/tamber/sequence", "s", "bad\xff"}, ""},
        {{"/tamber/sequence", "s", "bell\a"}, ""},
        {{"/tamber/sequence", "s", "\xef\xbf\xbf"}, ""},
        {{"/tamber/sequence", "s", "\xed\xa0\x80"}, ""},
        {{"/tamber/sequence", "s", "\xc0\xaf"}, ""},
        {{"/tamber/sequence", "s", "../../etc/passwd"}, "sequence ../../etc/passwd"},
        {{"/tamber/sequence", "i", "3"}, "sequence #3"},
        {{"/tamber/sequence", "i", "11"}, ""},
        {{"/tamber/keyframe", "s", "42"}, "keyframe 42"},
        {{"/tamber/keyframe"}, ""},
        {{"/tamber/stream", "i", "1"}, "stream 1"},
        {{"/tamber/stream", "i", "0"}, "stream 0"},
        {{"/tamber/stream", "ii", "1", "7"}, "stream 1 7"},
        {{"/tamber/stream", "ii", "1", "65535"}, "stream 1 65535"},
        {{"/tamber/stream", "ii", "1", "7301"}, "stream 1 7301"},
        {{"/tamber/stream", "ii", "0", "0"}, "stream 0 0"},
        {{"/tamber/stream", "ii", "1", "65536"}, ""},
        {{"/tamber/stream", "ii", "1", "-1"}, ""},
        {{"/tamber/stream", "i", "5"}, ""},
        {{"/tamber/stream", "s", "on"}, ""},
        {{"/tamber/stream", "f", "1"}, "stream 1"},
        {{"/tamber/stream", "f", "0.2"}, "stream 0"},
        {{"/tamber/stream", "ff", "1", "7301"}, "stream 1 7301"},
        {{"/tamber/stream", "if", "1", "7.5"}, ""},
        {{"/tamber/stream", "iii", "1", "7", "7"}, ""},
        {{"/tamber/output"}, "output"},
        {{"/tamber/output", "i", "1"}, "output 1"},
        {{"/tamber/output", "f", "0.2"}, "output 0"},
        {{"/tamber/output", "i", "2"}, ""},
        {{"/tamber/fullscreen"}, "fullscreen"},
        {{"/tamber/fullscreen", "f", "1"}, "fullscreen 1"},
        {{"/tamber/fullscreen", "s", "on"}, ""},
        {{"/tamber/rangestart"}, "rangestart"},
        {{"/tamber/rangestart", "i", "0"}, kTakenQuietly},
        {{"/tamber/rangeend", "f", "1"}, "rangeend"},
        {{"/tamber/rangeend", "ii", "1", "1"}, ""},
        {{"/tamber/loop", "i", "1"}, "loop 1"},
        {{"/tamber/loop", "f", "0"}, "loop 0"},
        {{"/tamber/loop"}, ""},
        {{"/tamber/Play", "i", "1"}, ""},
        {{"/tamber/play/", "i", "1"}, ""},
        {{"/tamber", "i", "1"}, ""},
        {{"/tamber/*", "i", "1"}, ""},
    };
    Remote r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        r.recorder.lines.clear();
        r.NextSecond();
        StderrCapture capture;
        OscSend(r.remote->Port(), c.args);
        // A sentinel of another kind (one of the same kind would replace it).
        const bool countCase = c.args[0] == "/tamber/beatcount";
        const std::string sentinelLine = countCase ? "clearbeat" : kSentinelLine;
        OscSend(r.remote->Port(),
                countCase ? std::vector<std::string>{"/tamber/clearbeat"} : kSentinel);
        ASSERT_TRUE(r.DrainUntil(sentinelLine));
        capture.Stop();
        const std::vector<std::string> errors = capture.Lines();
        if (c.action == kTakenQuietly) {
            EXPECT_EQ(r.recorder.lines, std::vector<std::string>{sentinelLine});
            EXPECT_TRUE(errors.empty()) << errors[0];
        } else if (c.action.empty()) {
            EXPECT_EQ(r.recorder.lines, std::vector<std::string>{sentinelLine});
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("OSC message ignored"), std::string::npos) << errors[0];
        } else {
            EXPECT_EQ(r.recorder.lines, (std::vector<std::string>{c.action, sentinelLine}));
            EXPECT_TRUE(errors.empty()) << errors[0];
        }
    }
}

// Catches a parser that reads past a datagram's end or takes a broken one:
// each of these is refused with exactly one line, and the remote keeps going.
TEST(OscRemote, MalformedDatagramsAreRefusedWithOneLine) {
    const std::string play = Osc("/tamber/play", "i").Int(1).bytes;
    std::vector<std::string> datagrams = {
        std::string(1, '\0'),
        "/tam",
        play.substr(0, play.size() - 1),          // argument cut short
        play.substr(0, play.size() - 4),          // argument missing
        Osc("/tamber/play", "i").bytes + "xy",    // half an argument
        std::string("/tamber/play\0\0\0\0", 16),  // no type tags
        "/tamber/play\0\0\0\0,i\0",               // tags not padded
        Osc("/tamber/play", "ii").Int(1).bytes,   // a tag without its value
        Osc("#bundle", "").bytes + std::string(8, '\0') + play,
        std::string(2000, '/'),
        "/tamber/unknown\x1b[31m\0",
    };
    datagrams.push_back(std::string("/tamber/play", 12));  // no terminator
    Remote r;
    for (const std::string& d : datagrams) {
        SCOPED_TRACE(testing::PrintToString(d.substr(0, 40)));
        r.recorder.lines.clear();
        r.NextSecond();
        StderrCapture capture;
        SendRaw(r.remote->Port(), d);
        OscSend(r.remote->Port(), kSentinel);
        ASSERT_TRUE(r.DrainUntil(kSentinelLine));
        capture.Stop();
        EXPECT_EQ(r.recorder.lines, std::vector<std::string>{kSentinelLine});
        const std::vector<std::string> errors = capture.Lines();
        ASSERT_EQ(errors.size(), 1u);
        // A stranger's bytes never reach the terminal unescaped.
        EXPECT_EQ(errors[0].find('\x1b'), std::string::npos);
    }
    // Hand-made bytes of a good message are taken like oscsend's.
    r.recorder.lines.clear();
    SendRaw(r.remote->Port(), Osc("/tamber/position", "f").Float(0.5f).bytes);
    ASSERT_TRUE(r.DrainUntil("position 0.5"));
}

// Catches a remote that can name a file for the program to open: "open"
// is no address, while "switch" (to a clip opened here) is one.
TEST(OscRemote, NoMessageOpensAFile) {
    Remote r;
    StderrCapture capture;
    OscSend(r.remote->Port(), {"/tamber/open", "s", "/tmp/clip.avi"});
    OscSend(r.remote->Port(), {"/tamber/switch", "i", "1"});
    OscSend(r.remote->Port(), kSentinel);
    ASSERT_TRUE(r.DrainUntil(kSentinelLine));
    capture.Stop();
    EXPECT_EQ(r.recorder.lines, (std::vector<std::string>{"switch", kSentinelLine}));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                   "tamber: OSC message ignored: unknown address /tamber/open"});
}

// Catches refusals that are each written (a flood fills the disk behind a
// redirected standard error), a count that is wrong or never written, and
// a limit that silences a sender for good: per second of the clock at most
// kLinesPerSecond reasons, then one line with the exact number left out.
TEST(OscRefusalLog, FloodsGiveBoundedLinesAndAnExactCount) {
    constexpr int kMax = RefusalLog::kLinesPerSecond;
    struct Case {
        std::vector<int> perSecond;         // refusals in each second
        std::vector<std::string> expected;  // "r" for a reason line, else the line
    };
    const std::string r = "r";
    const Case cases[] = {
        {{0}, {}},
        {{1}, {r}},
        {{kMax}, std::vector<std::string>(kMax, r)},
        {{kMax + 1}, {r, r, r, r, r, "tamber: 1 more OSC message ignored"}},
        {{100000}, {r, r, r, r, r, "tamber: 99995 more OSC messages ignored"}},
        // A flood over three seconds, then a quiet second: each second its
        // reasons and the count of the one before; the sender is heard again.
        {{40, 7, 6, 0, 2}, {r, r, r, r, r, "tamber: 35 more OSC messages ignored",
                            r, r, r, r, r, "tamber: 2 more OSC messages ignored",
                            r, r, r, r, r, "tamber: 1 more OSC message ignored",
                            r, r}},
    };
    static_assert(kMax == 5, "the table above writes out five reasons");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.perSecond));
        double now = 100.0;
        std::vector<std::string> lines;
        RefusalLog log([&] { return now; },
                       [&](const std::string& line) {
                           const std::string reason = "tamber: OSC message ignored: bad";
                           lines.push_back(line == reason ? r : line);
                       });
        for (int count : c.perSecond) {
            for (int i = 0; i < count; ++i) {
                log.Refused("bad");
                now += 0.5 / count;  // all within the second
            }
            now = std::floor(now) + 1.0;
            // The network thread flushes once the wait it is told is over.
            if (log.Wait() >= 0) {
                EXPECT_EQ(log.Wait(), 0.0);
                log.Flush();
            }
        }
        EXPECT_EQ(lines, c.expected);
        EXPECT_LT(log.Wait(), 0) << "nothing is left to count";
    }
}

// Catches a remote whose refusals bypass the limit, or whose count waits for
// the next refusal: a flood of bad datagrams leaves a few lines, and the
// count follows on its own once the log's clock has moved on.
TEST(OscRemote, RefusedFloodWritesFewLinesThenTheCount) {
    constexpr int kFlood = 60;
    Remote r;
    StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) SendRaw(r.remote->Port(), Osc("/tamber/nothing", "").bytes);
    OscSend(r.remote->Port(), kSentinel);
    ASSERT_TRUE(r.DrainUntil(kSentinelLine));
    EXPECT_EQ(capture.Lines().size(), static_cast<std::size_t>(RefusalLog::kLinesPerSecond));
    r.NextSecond();
    const std::string count = "tamber: " + std::to_string(kFlood - RefusalLog::kLinesPerSecond) +
                              " more OSC messages ignored";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return capture.Lines().size() > RefusalLog::kLinesPerSecond; }));
    capture.Stop();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(RefusalLog::kLinesPerSecond) + 1);
    for (int i = 0; i < RefusalLog::kLinesPerSecond; ++i)
        EXPECT_EQ(lines[i], "tamber: OSC message ignored: unknown address /tamber/nothing");
    EXPECT_EQ(lines.back(), count);
}

// Catches a flood that grows the queue (and the GUI's work) without bound,
// coalescing that loses the newest value, and commands applied out of order.
TEST(OscRemoteQueue, FloodCostsBoundedWorkAndKeepsTheNewest) {
    RemoteQueue queue;
    int wakes = 0;
    for (int i = 0; i < 10000; ++i) {
        RemoteCommand position;
        position.kind = RemoteCommand::Kind::Position;
        position.number = i / 10000.0;
        wakes += queue.Push(position);
        RemoteCommand tap;
        tap.kind = RemoteCommand::Kind::Tap;
        tap.clipTime = i;
        wakes += queue.Push(tap);
    }
    RemoteCommand count;
    count.kind = RemoteCommand::Kind::BeatCount;
    count.value = 5;
    wakes += queue.Push(count);
    EXPECT_EQ(wakes, 1);

    const std::vector<RemoteCommand> taken = queue.Take();
    ASSERT_EQ(taken.size(), RemoteQueue::kMaxTaps + 2);
    // The first taps are kept (a tempo in them), then the newest position,
    // then the beat count that came last.
    for (std::size_t i = 0; i < RemoteQueue::kMaxTaps; ++i) {
        EXPECT_EQ(taken[i].kind, RemoteCommand::Kind::Tap);
        EXPECT_EQ(taken[i].clipTime, static_cast<double>(i));
    }
    EXPECT_EQ(taken[RemoteQueue::kMaxTaps].kind, RemoteCommand::Kind::Position);
    EXPECT_DOUBLE_EQ(taken[RemoteQueue::kMaxTaps].number, 9999 / 10000.0);
    EXPECT_EQ(taken.back().kind, RemoteCommand::Kind::BeatCount);

    // Empty again: the next command wakes the GUI once more.
    EXPECT_TRUE(queue.Take().empty());
    EXPECT_TRUE(queue.Push(count));
}

// Catches a flood over the network that is applied datagram by datagram:
// however many datagrams arrive, one drain applies a bounded batch, and the
// remote answers normally afterwards.
TEST(OscRemote, NetworkFloodEndsInBoundedBatches) {
    Remote r;
    const int port = r.remote->Port();
    for (int i = 0; i <= 3000; ++i) {
        SendRaw(port, Osc("/tamber/position", "f").Float(static_cast<float>(i) / 3000).bytes);
        if (i % 10 == 0) SendRaw(port, Osc("/tamber/tap", "").bytes);
    }
    OscSend(port, kSentinel);
    std::size_t largestBatch = 0;
    std::size_t applied = 0;
    int polls = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // A flood can overrun the socket's buffer on a busy machine and
        // drop the end marker too: it is sent again until it arrives.
        if (++polls % 50 == 0) SendRaw(port, Osc("/tamber/beatcount", "i").Int(77).bytes);
        Recorder batch;
        r.remote->Drain(batch);
        largestBatch = std::max(largestBatch, batch.lines.size());
        applied += batch.lines.size();
        return !batch.lines.empty() && batch.lines.back() == kSentinelLine;
    }));
    // Every kind once, plus the taps kept.
    EXPECT_LE(largestBatch, RemoteQueue::kMaxTaps + 9);
    EXPECT_LT(applied, 3000u);
    r.recorder.lines.clear();
    OscSend(port, {"/tamber/position", "f", "0.5"});
    EXPECT_TRUE(r.DrainUntil("position 0.5"));
}

// Catches a port in use that is taken over or crashes: Start reports it and
// gives nothing; an address that is not numeric is not looked up.
TEST(OscRemote, PortInUseAndBadAddressAreReported) {
    std::string error;
    {
        const testsupport::BusyUdpPort held;
        const int busy = held.port();
        ASSERT_NE(busy, 0);
        EXPECT_FALSE(OscRemote::Start("127.0.0.1", busy, nullptr, nullptr, error));
        EXPECT_NE(error.find(std::to_string(busy)), std::string::npos) << error;
    }

    for (const char* host : {"localhost", "example.invalid", "", "127.0.0.1; rm -rf /"}) {
        error.clear();
        EXPECT_FALSE(OscRemote::Start(host, 0, nullptr, nullptr, error)) << host;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(OscRemote::Start("127.0.0.1", 70000, nullptr, nullptr, error));
    // IPv6 loopback works as well.
    error.clear();
    EXPECT_TRUE(OscRemote::Start("::1", 0, nullptr, nullptr, error)) << error;
}
