// vantel_gst_bench: 1920x1080 24-bit frames through the shared block.
//  1. Receiving: vantelsrc ! fakesink against vantel-recv > /dev/null, both
//     taking frames from the same vantel-send running flat out (goal: at
//     least 0.9 of vantel-recv's frame rate).
//  2. Sending: videotestsrc ! vantelsink against a plain zepEncode loop.
//  3. Element to element: videotestsrc ! vantelsink and vantelsrc ! fakesink
//     against shmsink and shmsrc (GStreamer's own shared-memory pair), both
//     in this process: frames delivered per second from a flat-out sender,
//     CPU time of the process per frame delivered, and the latency of
//     frames sent at 60 per second (stamped when pushed into the sending
//     pipeline, read when the receiving fakesink gets them). Goals: at
//     least 0.9 of shm's frame rate, at most 1.2 times its CPU per frame, a
//     median latency of at most 0.5 ms. Once more with vantelsrc's rate
//     named far above the sender's pace: a flat-out sender has none, and the
//     frame grid the source stamps on then caps what it delivers. Run it
//     with taskset -c 0-2 to see three cores.
//
//   vantel_gst_bench [--frames N] [--rounds N]

#include <fcntl.h>
#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "vantel.h"

// Compares two pairs of ways to move frames, running the two of a pair in turn for three rounds
// and setting their medians against each other. Command-line programs are started by spawn and
// timed from outside, while GStreamer pipelines run inside this process and are timed by a pad
// probe that counts buffers. In the first part one sender process must be running before the first
// round and is stopped after the last. The second part needs no child process, and its two writers
// use port numbers of their own.
extern char** environ;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr unsigned short kBlock = 46090;

// The arguments are taken by value because posix_spawn wants writable strings, and the pointers in
// argv stay good only while args lives. The first argument must be a path, since PATH is not
// searched. Gives -1 when the child cannot be started.
pid_t spawn(std::vector<std::string> args, bool quietStdout, int stderrFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Frames per second of vantel-recv taking n frames to /dev/null, from its
// first frame (it names the format on standard error then) to its exit.
double recvRate(int n) {
    int err[2];
    if (pipe(err) != 0) return 0;
    const pid_t pid = spawn({VANTEL_RECV_PATH, "--port", std::to_string(kBlock), "--frames",
                             std::to_string(n), "--timeout", "30"},
                            true, err[1]);
    // The parent's copy of the write end has to go, or the read below would never see end of file
    // when the child exits without writing a line.
    close(err[1]);
    char c = 0;
    while (read(err[0], &c, 1) == 1 && c != '\n') {
    }
    const double t0 = bench::wallNow();
    int status = 0;
    waitpid(pid, &status, 0);
    close(err[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    // The first frame came before the clock started, so 300 frames count as 299.
    return (n - 1) / (bench::wallNow() - t0);
}

// Written by the pipeline's streaming thread and polled by the thread that started it, hence the
// atomics.
struct Counter {
    std::atomic<int> buffers{0};
    std::atomic<double> first{0};
};

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* counter = static_cast<Counter*>(data);
    // The increment yields the old value, so the time is stamped for the first buffer alone.
    if (counter->buffers++ == 0) counter->first = bench::wallNow();
    return GST_PAD_PROBE_OK;
}

// Frames per second of a pipeline whose element "count" sees n buffers, from
// its first buffer on.
double pipelineRate(const std::string& description, int n) {
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) return 0;
    Counter counter;
    GstElement* counted = gst_bin_get_by_name(GST_BIN(pipeline), "count");
    GstPad* pad = gst_element_get_static_pad(counted, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &counter, nullptr);
    gst_object_unref(pad);
    gst_object_unref(counted);
    const double t0 = bench::wallNow();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Ends at n buffers or after 60 s. More than n may have passed by the time the poll wakes, so
    // the count is read again below: 301 buffers, 2 s after the first, give 300 / 2 = 150
    // frames/s.
    while (counter.buffers < n && bench::wallNow() - t0 < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double elapsed = bench::wallNow() - counter.first;
    const int got = counter.buffers - 1;
    // Stops the streaming threads before counter, which the probe points to, leaves the stack.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return got / elapsed;
}

// Frames per second of the library's own sender loop.
double encodeLoopRate(int n) {
    double rate = 0;
    // Joined in the same statement, so the captured locals outlive the thread and rate is written
    // before it is returned.
    std::thread([&] {
        zepVideoInfo f{kWidth, kHeight, 1, 0};
        void* e = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &f);
        zepSetDestAddress(e, "localhost", kBlock + 1);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3, 0);
        zepEncode(e, frame.data());  // the block is made here, not timed
        const double t0 = bench::wallNow();
        for (int i = 0; i < n; ++i) zepEncode(e, frame.data());
        rate = n / (bench::wallNow() - t0);
        zepDeleteEncoder(e);
    }).join();
    return rate;
}

struct Transport {
    const char* name;
    std::string sink;    // the sending element, after the frames' caps
    std::string source;  // the receiving elements, before fakesink
};

constexpr const char* kCaps = "video/x-raw,format=RGB,width=1920,height=1080";

Transport vantelPair() {
    const std::string port = std::to_string(kBlock + 3);
    return {"vantelsink ! vantelsrc", "vantelsink sync=false port=" + port,
            "vantelsrc port=" + port};
}

// A flat-out sender has no rate, and vantelsrc's frame grid (at most 1000
// frames/s, measured over the first frames) then caps what it delivers; a
// rate named far above the sender's pace shows what the elements carry.
Transport vantelPairWithoutGrid() {
    const std::string port = std::to_string(kBlock + 4);
    return {"vantelsink ! vantelsrc framerate=100000/1", "vantelsink sync=false port=" + port,
            "vantelsrc framerate=100000/1 port=" + port};
}

Transport shmPair() {
    const std::string path = "/tmp/vantel_gst_bench_shm_" + std::to_string(getpid());
    return {"shmsink ! shmsrc",
            "shmsink sync=false wait-for-connection=false shm-size=200000000 socket-path=" + path,
            "shmsrc is-live=true socket-path=" + path + " ! " + kCaps + ",framerate=0/1"};
}

bool shmAvailable() {
    GstElementFactory* f = gst_element_factory_find("shmsink");
    if (f == nullptr) return false;
    gst_object_unref(f);
    return true;
}

struct Throughput {
    double fps = 0;
    double cpuMsPerFrame = 0;
};

// Flat out: frames delivered per second and CPU per frame delivered, over n
// frames after the first. Downstream lets every buffer go at once (no last
// sample kept), as a sink that is done with a frame does.
Throughput flatOut(const Transport& t, int n) {
    const std::string receiving =
        t.source + " ! fakesink name=count sync=false enable-last-sample=false";
    GstElement* receiver = gst_parse_launch(receiving.c_str(), nullptr);
    GstElement* sender = gst_parse_launch(
        ("videotestsrc pattern=black ! " + std::string(kCaps) + " ! " + t.sink).c_str(), nullptr);
    if (receiver == nullptr || sender == nullptr) return {};
    Counter counter;
    std::atomic<double> cpuAtFirst{0};
    GstElement* counted = gst_bin_get_by_name(GST_BIN(receiver), "count");
    GstPad* pad = gst_element_get_static_pad(counted, "sink");
    struct Probe {
        Counter* counter;
        std::atomic<double>* cpu;
    } probe{&counter, &cpuAtFirst};
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* p = static_cast<Probe*>(data);
            if (p->counter->buffers++ == 0) {
                p->counter->first = bench::wallNow();
                *p->cpu = bench::cpuNow();
            }
            return GST_PAD_PROBE_OK;
        },
        &probe, nullptr);
    gst_object_unref(pad);
    gst_object_unref(counted);
    gst_element_set_state(sender, GST_STATE_PLAYING);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gst_element_set_state(receiver, GST_STATE_PLAYING);
    const double t0 = bench::wallNow();
    while (counter.buffers <= n && bench::wallNow() - t0 < 60)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int got = counter.buffers - 1;
    const double elapsed = bench::wallNow() - counter.first;
    const double cpu = bench::cpuNow() - cpuAtFirst;
    gst_element_set_state(receiver, GST_STATE_NULL);
    gst_element_set_state(sender, GST_STATE_NULL);
    gst_object_unref(receiver);
    gst_object_unref(sender);
    if (got <= 0 || elapsed <= 0) return {};
    return {got / elapsed, cpu * 1000 / got};
}

uint64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Median latency (ms) of n frames pushed at 60 per second, each stamped with
// the time of its push in its first bytes.
double latencyAt60(const Transport& t, int n) {
    const std::string receiving =
        t.source + " ! fakesink name=count sync=false enable-last-sample=false";
    GstElement* receiver = gst_parse_launch(receiving.c_str(), nullptr);
    GstElement* sender =
        gst_parse_launch(("appsrc name=in is-live=true format=time caps=" + std::string(kCaps) +
                          ",framerate=60/1 ! " + t.sink)
                             .c_str(),
                         nullptr);
    if (receiver == nullptr || sender == nullptr) return 0;
    struct Latencies {
        std::mutex mutex;
        std::vector<double> ms;
    } latencies;
    GstElement* counted = gst_bin_get_by_name(GST_BIN(receiver), "count");
    GstPad* pad = gst_element_get_static_pad(counted, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            const uint64_t now = monotonicNs();
            uint64_t stamp = 0;
            if (gst_buffer_extract(GST_PAD_PROBE_INFO_BUFFER(info), 0, &stamp, sizeof stamp) ==
                    sizeof stamp &&
                stamp != 0 && stamp <= now) {
                auto* l = static_cast<Latencies*>(data);
                std::lock_guard<std::mutex> lock(l->mutex);
                l->ms.push_back(double(now - stamp) / 1e6);
            }
            return GST_PAD_PROBE_OK;
        },
        &latencies, nullptr);
    gst_object_unref(pad);
    gst_object_unref(counted);
    GstElement* in = gst_bin_get_by_name(GST_BIN(sender), "in");
    gst_element_set_state(sender, GST_STATE_PLAYING);
    gst_element_set_state(receiver, GST_STATE_PLAYING);
    const size_t size = size_t(kWidth) * kHeight * 3;
    // The first frames let the receiver find the block and measure the rate.
    const int warmUp = 30;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < warmUp + n; ++i) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        if (i == warmUp) {
            std::lock_guard<std::mutex> lock(latencies.mutex);
            latencies.ms.clear();
        }
        const uint64_t stamp = monotonicNs();
        gst_buffer_fill(buffer, 0, &stamp, sizeof stamp);
        gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gst_element_set_state(receiver, GST_STATE_NULL);
    gst_element_set_state(sender, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(receiver);
    gst_object_unref(sender);
    std::lock_guard<std::mutex> lock(latencies.mutex);
    return bench::median(latencies.ms);
}

void printSpread(const char* what, const std::vector<double>& v, const char* unit) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("   %-34s %9.3f %s (%.3f..%.3f)\n", what, bench::median(v), unit,
                v.empty() ? 0 : *lo, v.empty() ? 0 : *hi);
}

void elementToElement(int frames, int rounds) {
    std::printf("3. vantelsink ! vantelsrc against shmsink ! shmsrc, %dx%d RGB (median, spread)\n",
                kWidth, kHeight);
    if (!shmAvailable()) {
        std::printf("   shmsink is not installed (gstreamer1.0-plugins-bad): skipped\n");
        return;
    }
    constexpr int kPairs = 3, kShm = 2;
    const Transport pairs[kPairs] = {vantelPair(), vantelPairWithoutGrid(), shmPair()};
    std::vector<double> fps[kPairs], cpu[kPairs], latency[kPairs], fpsRatio[kShm], cpuRatio[kShm];
    for (int round = 0; round < rounds; ++round) {
        Throughput got[kPairs];
        // Interleaved, the order turned every round, so load on the machine
        // falls on all alike.
        for (int k = 0; k < kPairs; ++k) {
            const int i = (round + k) % kPairs;
            got[i] = flatOut(pairs[i], frames);
            fps[i].push_back(got[i].fps);
            cpu[i].push_back(got[i].cpuMsPerFrame);
        }
        for (int k = 0; k < kPairs; ++k) {
            const int i = (round + k) % kPairs;
            if (i != 1) latency[i].push_back(latencyAt60(pairs[i], 60));
        }
        for (int i = 0; i < kShm; ++i) {
            fpsRatio[i].push_back(got[kShm].fps > 0 ? got[i].fps / got[kShm].fps : 0);
            cpuRatio[i].push_back(
                got[kShm].cpuMsPerFrame > 0 ? got[i].cpuMsPerFrame / got[kShm].cpuMsPerFrame : 0);
        }
    }
    for (int i = 0; i < kPairs; ++i) {
        std::printf("   %s\n", pairs[i].name);
        printSpread("frames/s, flat out", fps[i], "");
        printSpread("CPU per frame", cpu[i], "ms");
        if (!latency[i].empty()) printSpread("latency at 60 frames/s", latency[i], "ms");
    }
    for (int i = 0; i < kShm; ++i) {
        std::printf("   %s against %s\n", pairs[i].name, pairs[kShm].name);
        printSpread("ratio frames/s (goal >= 0.9)", fpsRatio[i], "");
        printSpread("ratio CPU per frame (goal <= 1.2)", cpuRatio[i], "");
    }
    std::printf("   vantel latency median %.3f ms (goal <= 0.5)\n", bench::median(latency[0]));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    setenv("GST_PLUGIN_PATH", VANTEL_GST_PLUGIN_DIR, 0);
    gst_init(&argc, &argv);

    std::printf("1. receiving %dx%d 24-bit frames from vantel-send through the shared block\n",
                kWidth, kHeight);
    const pid_t sender = spawn(
        {VANTEL_SEND_PATH, "--port", std::to_string(kBlock), "--width", std::to_string(kWidth),
         "--height", std::to_string(kHeight), "--depth", "1", "--fps", "100000"},
        false);
    std::vector<double> recv, src;
    for (int round = 0; round < rounds; ++round) {
        recv.push_back(recvRate(frames));
        src.push_back(pipelineRate(
            "vantelsrc port=" + std::to_string(kBlock) + " ! fakesink name=count sync=false",
            frames));
    }
    kill(sender, SIGTERM);
    waitpid(sender, nullptr, 0);
    const double r = bench::median(recv), s = bench::median(src);
    std::printf("   vantel-recv > /dev/null   %7.1f frames/s\n", r);
    std::printf("   vantelsrc ! fakesink      %7.1f frames/s\n", s);
    std::printf("   ratio vantelsrc / vantel-recv: %.2f (goal: at least 0.9)\n", r > 0 ? s / r : 0);

    std::printf("2. sending %dx%d RGB frames into a shared block\n", kWidth, kHeight);
    std::vector<double> loop, sink;
    for (int round = 0; round < rounds; ++round) {
        loop.push_back(encodeLoopRate(frames));
        sink.push_back(pipelineRate(
            "videotestsrc pattern=black num-buffers=" + std::to_string(frames + 10) +
                " ! video/x-raw,format=RGB,width=1920,height=1080 ! vantelsink name=count "
                "sync=false port=" +
                std::to_string(kBlock + 2),
            frames));
    }
    const double l = bench::median(loop), k = bench::median(sink);
    std::printf("   zepEncode loop            %7.1f frames/s\n", l);
    std::printf("   videotestsrc ! vantelsink %7.1f frames/s\n", k);
    std::printf("   ratio vantelsink / zepEncode loop: %.2f\n", l > 0 ? k / l : 0);

    elementToElement(frames, rounds);
    return 0;
}
