// vantel_gst_bench: 1920x1080 24-bit frames through the shared block.
//  1. Receiving: vantelsrc ! fakesink against vantel-recv > /dev/null, both
//     taking frames from the same vantel-send running flat out (goal: at
//     least 0.9 of vantel-recv's frame rate).
//  2. Sending: videotestsrc ! vantelsink against a plain zepEncode loop.
//
//   vantel_gst_bench [--frames N]

#include <fcntl.h>
#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) frames = std::atoi(argv[2]);
    // The 0 keeps a path already set in the environment. This must come before gst_init, which
    // looks for plugins there.
    setenv("GST_PLUGIN_PATH", VANTEL_GST_PLUGIN_DIR, 0);
    gst_init(&argc, &argv);

    std::printf("1. receiving %dx%d 24-bit frames from vantel-send through the shared block\n",
                kWidth, kHeight);
    const pid_t sender = spawn({VANTEL_SEND_PATH, "--port", std::to_string(kBlock), "--width",
                                std::to_string(kWidth), "--height", std::to_string(kHeight),
                                "--depth", "1", "--fps", "100000"},
                               false);
    std::vector<double> recv, src;
    for (int round = 0; round < 3; ++round) {
        recv.push_back(recvRate(frames));
        src.push_back(pipelineRate("vantelsrc port=" + std::to_string(kBlock) +
                                       " ! fakesink name=count sync=false",
                                   frames));
    }
    // Stopped and reaped here so that it takes no processor time from the second part.
    kill(sender, SIGTERM);
    waitpid(sender, nullptr, 0);
    const double r = bench::median(recv), s = bench::median(src);
    std::printf("   vantel-recv > /dev/null   %7.1f frames/s\n", r);
    std::printf("   vantelsrc ! fakesink      %7.1f frames/s\n", s);
    // A failed recvRate round counts as 0, so two failures in three make the median 0, and the
    // ratio is then printed as 0 instead of dividing by it.
    std::printf("   ratio vantelsrc / vantel-recv: %.2f (goal: at least 0.9)\n", r > 0 ? s / r : 0);

    std::printf("2. sending %dx%d RGB frames into a shared block\n", kWidth, kHeight);
    std::vector<double> loop, sink;
    for (int round = 0; round < 3; ++round) {
        loop.push_back(encodeLoopRate(frames));
        // The source makes 10 buffers more than are waited for, 310 for 300, so the count is
        // reached before the stream ends.
        sink.push_back(pipelineRate(
            "videotestsrc pattern=black num-buffers=" + std::to_string(frames + 10) +
                " ! video/x-raw,format=RGB,width=1920,height=1080 ! vantelsink name=count "
                "sync=false port=" + std::to_string(kBlock + 2),
            frames));
    }
    const double l = bench::median(loop), k = bench::median(sink);
    std::printf("   zepEncode loop            %7.1f frames/s\n", l);
    std::printf("   videotestsrc ! vantelsink %7.1f frames/s\n", k);
    std::printf("   ratio vantelsink / zepEncode loop: %.2f\n", l > 0 ? k / l : 0);
    return 0;
}
