// Prepare for Performance against the ffmpeg tool: the same 20 s 3840x2160
// H.264 clip written as HAP by `tamber --prepare` and by `ffmpeg -c:v hap`,
// both pinned to the same two cores (taskset -c 0,1), in turn, three runs
// each; prints each side's median wall time and the ratio (goal: 1.1 or
// less), and the same for CPU time.
//
//   prepare_bench [clip folder] [runs]   (default: /tmp/tamber-bench-prepare, 3)
//
// The clip is made once with the ffmpeg tool and kept in the folder.

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Times {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds of the command and its children
};

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU seconds of the shell command; exits when it fails.
Times timed(const std::string& command) {
    const double cpuBefore = childCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Times times;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.cpu = childCpuSeconds() - cpuBefore;
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "prepare_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return times;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/tmp/tamber-bench-prepare";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::create_directories(folder);
    const fs::path clip = folder / "uhd-20s.mp4";
    if (!fs::exists(clip)) {
        std::printf("making %s ...\n", clip.c_str());
        std::fflush(stdout);
        const fs::path part = folder / "uhd-20s.part.mp4";
        (void)timed(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=25 -t 20 "
            "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
            part.string() + "'");
        fs::rename(part, clip);
    }
    const std::string pin = "taskset -c 0,1 ";
    const std::string theirs = pin + "ffmpeg -nostdin -v error -y -i '" + clip.string() +
                               "' -c:v hap '" + (folder / "ffmpeg.mov").string() + "'";
    const std::string ours = pin + "'" TAMBER_PROGRAM "' --prepare '" + clip.string() + "' '" +
                             (folder / "tamber.hap.mov").string() + "' 2>/dev/null </dev/null";
    std::vector<double> ffmpegWall, tamberWall, ffmpegCpu, tamberCpu;
    for (int i = 0; i < runs; ++i) {
        const Times f = timed(theirs);
        const Times t = timed(ours);
        ffmpegWall.push_back(f.wall);
        ffmpegCpu.push_back(f.cpu);
        tamberWall.push_back(t.wall);
        tamberCpu.push_back(t.cpu);
        std::printf("run %d: ffmpeg %.2f s (CPU %.2f s), tamber --prepare %.2f s (CPU %.2f s)\n",
                    i + 1, f.wall, f.cpu, t.wall, t.cpu);
        std::fflush(stdout);
    }
    // On a shared machine wall time swings with the load; CPU time much less.
    std::printf(
        "median of %d: ffmpeg -c:v hap %.2f s, tamber --prepare %.2f s, ratio %.3f "
        "(goal <= 1.1); CPU time %.2f s against %.2f s, ratio %.3f\n",
        runs, median(ffmpegWall), median(tamberWall), median(tamberWall) / median(ffmpegWall),
        median(ffmpegCpu), median(tamberCpu), median(tamberCpu) / median(ffmpegCpu));
    return 0;
}
