#pragma once
// Helpers every benchmark needs: clocks, the median, and test clips made
// with the ffmpeg tool.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Seconds of wall time, from an arbitrary start.
inline double wallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds of CPU time used by every thread of the process.
inline double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The middle value (the upper one of an even count), 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Makes a clip of ffmpeg's lavfi source (e.g. "testsrc2=size=640x480:rate=25")
// with the given codec arguments, unless the file is there already. The clip
// is written under another name and renamed when complete, so a run broken
// off midway leaves no half clip to be taken for a whole one.
inline bool makeClip(const std::filesystem::path& path, const std::string& source, int frames,
                     const std::string& codecArgs) {
    if (std::filesystem::exists(path)) return true;
    std::printf("making %s with ffmpeg...\n", path.c_str());
    std::fflush(stdout);
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path part = path.string() + ".part" + path.extension().string();
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" +
                            source + "' -frames:v " + std::to_string(frames) + " " + codecArgs +
                            " '" + part.string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    std::filesystem::rename(part, path);
    return true;
}

// Points HOME and the settings folder at a fresh scratch folder and works
// from there, so a benchmark of the program never touches the user's
// settings or sequence stores; the folder.
inline std::filesystem::path useScratchHome(const std::string& name) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    setenv("HOME", scratch.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / ".config").c_str(), 1);
    std::filesystem::current_path(scratch);
    return scratch;
}

}  // namespace bench
