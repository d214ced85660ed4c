/*
 * Runs one conversion for the command line and turns its outcome into messages on standard error
 * and an exit status. The signal handler and Prepare share one flag, so the handlers go in before
 * Prepare starts. Progress comes back on the calling thread, so the lambda's counters need no
 * lock.
 */
#include "PrepareCommand.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace prepare {

namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int) { g_cancel.store(true); }

}  // namespace

int RunPrepareCommand(const Request& request) {
    // Zeroed flags leave the handler installed after the first signal, so a second Ctrl-C just
    // sets the flag again instead of killing the process before Prepare has cleaned up.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // FFmpeg's own messages would bury the one line that says what failed.
    av_log_set_level(AV_LOG_QUIET);
    const std::string name = request.input.string();
    // On a terminal one line that counts up; in a log, a line per tenth.
    const bool isTerminal = ::isatty(STDERR_FILENO) != 0;
    auto lastShown = std::chrono::steady_clock::now();
    int lastTenth = -1;
    bool isLineOpen = false;
    const auto progress = [&](int64_t done, int64_t total) {
        // An unknown total (0) gives 0% rather than a division by zero; a log then gets a single
        // line.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (isTerminal) {
            const auto now = std::chrono::steady_clock::now();
            // The last frame skips the 250 ms limit, so the line ends on the full count.
            if (now - lastShown < std::chrono::milliseconds(250) && done != total) return;
            lastShown = now;
            std::fprintf(stderr, "\rtamber: preparing '%s': frame %lld of %lld (%d%%)",
                         name.c_str(), static_cast<long long>(done), static_cast<long long>(total),
                         percent);
            isLineOpen = true;
        } else if (percent / 10 != lastTenth) {
            // Starting from -1 lets the first call print; after that 19% (tenth 1) stays quiet and
            // 20% prints.
            lastTenth = percent / 10;
            std::fprintf(stderr, "tamber: preparing '%s': frame %lld of %lld (%d%%)\n",
                         name.c_str(), static_cast<long long>(done), static_cast<long long>(total),
                         percent);
        }
    };
    const Outcome outcome = Prepare(request, g_cancel, progress);
    if (isLineOpen) std::fputc('\n', stderr);
    if (outcome.isCancelled) {
        std::fprintf(stderr, "tamber: preparing '%s' cancelled; no file written\n", name.c_str());
        // 128 plus SIGINT's number 2, the shell convention; SIGTERM returns it too.
        return 130;
    }
    if (!outcome.isDone) {
        std::fprintf(stderr, "tamber: cannot prepare '%s': %s\n", name.c_str(),
                     outcome.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "tamber: wrote '%s' (%s, %dx%d%s%s, %lld frames)\n",
                 outcome.output.c_str(), outcome.format.c_str(), outcome.width, outcome.height,
                 outcome.isPadded ? " with edges added to multiples of 4" : "",
                 outcome.isDeinterlaced ? ", deinterlaced" : "",
                 static_cast<long long>(outcome.frames));
    if (!outcome.storeNote.empty()) std::fprintf(stderr, "tamber: %s\n", outcome.storeNote.c_str());
    return 0;
}

}  // namespace prepare
