// Frames of 1920x1080 at 24 bits through the shared block: a sender in this
// process sends as fast as it can, a receiver process takes every frame it
// can. The physical floor of a one-copy hand-over is one memcpy of the frame,
// measured here on the same machine in the same run.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "BenchSupport.h"
#include "ffFrameConverter.h"
#include "vantel.h"

extern char** environ;

namespace bench {

namespace {
constexpr int kW = 1920, kH = 1080;
constexpr size_t kFrame = size_t(kW) * kH * 3;
constexpr unsigned short kPort = 47001;
}  // namespace

int runBlockReceiver(unsigned short port, double seconds) {
    zepVideoInfo f{kW, kH, 1, 0};
    void* d = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f);
    zepSetSourceAddress(d, port);
    // Wait for the sender, then count frames for the measured period.
    while (!zepHasNewFrame(d)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    uint64_t delivered = 0, checksum = 0;
    uint32_t last = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Polls often enough to catch every frame a flat-out sender makes,
        // without taking a processor away from it.
        if (!zepHasNewFrame(d)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        const uint8_t* p = zepLockReadBuffer(d, 0);
        if (!p) continue;
        uint32_t stamp;
        std::memcpy(&stamp, p, 4);
        checksum += p[kFrame - 1];
        if (stamp != last) ++delivered;
        last = stamp;
        zepUnlockReadBuffer(d);
    }
    zepDeleteDecoder(d);
    std::printf("%llu %llu\n", (unsigned long long)delivered, (unsigned long long)checksum);
    return 0;
}

int runBlockBench(const char* self, double seconds) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> a(kFrame, 1), b(kFrame, 2);
    std::memcpy(b.data(), a.data(), kFrame);  // fault both in

    // The floor, measured the way the transport is: frames per second over a
    // window of the same length (the machine is shared: a best case of each
    // would compare different loads), plus the median single copy.
    std::vector<double> copyTimes;
    uint64_t copies = 0;
    const auto copyStart = Clock::now();
    while (Clock::now() - copyStart < std::chrono::duration<double>(seconds)) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), kFrame);
        copyTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        ++copies;
    }
    const double memcpyFps =
        double(copies) / std::chrono::duration<double>(Clock::now() - copyStart).count();

    zepVideoInfo f{kW, kH, 1, 0};
    void* e = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &f);
    zepSetDestAddress(e, "localhost", kPort);
    zepEncode(e, a.data());  // make and fault in the block before timing

    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    const std::string portText = std::to_string(kPort), secText = std::to_string(seconds);
    char* args[] = {const_cast<char*>(self), const_cast<char*>("--receiver"),
                    const_cast<char*>(portText.c_str()), const_cast<char*>(secText.c_str()),
                    nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);

    // Send flat out until the receiver is done.
    std::vector<double> encodeTimes;
    uint64_t sent = 0;
    uint32_t stamp = 1;
    const auto sendStart = Clock::now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        std::memcpy(a.data(), &stamp, 4);
        const auto t0 = Clock::now();
        zepEncode(e, a.data());
        encodeTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        ++stamp;
        ++sent;
    }
    const double sentFps =
        double(sent) / std::chrono::duration<double>(Clock::now() - sendStart).count();
    char text[128] = {};
    const ssize_t n = ::read(pipeFd[0], text, sizeof text - 1);
    ::close(pipeFd[0]);
    zepDeleteEncoder(e);
    unsigned long long delivered = 0, checksum = 0;
    if (n <= 0 || std::sscanf(text, "%llu %llu", &delivered, &checksum) != 2) return 1;
    const double deliveredFps = double(delivered) / seconds;
    const double copyMs = median(copyTimes) * 1e3, encodeMs = median(encodeTimes) * 1e3;

    std::printf(
        "Shared block, 1920x1080 24-bit (%.1f MB), sender and receiver in two processes,\n"
        "%.0f s windows\n",
        kFrame / 1e6, seconds);
    std::printf("  memcpy of one frame (floor):  median %6.3f ms, %7.1f frames/s\n", copyMs,
                memcpyFps);
    std::printf("  zepEncode into the block:     median %6.3f ms, %7.1f frames/s sent\n", encodeMs,
                sentFps);
    std::printf("  delivered to the receiver:                       %7.1f frames/s\n",
                deliveredFps);
    std::printf("  ratio delivered / memcpy frames/s: %5.2f  (goal >= 0.70)\n",
                deliveredFps / memcpyFps);
    std::printf("  ratio memcpy / encode per frame:   %5.2f\n", copyMs / encodeMs);

    // A sender that converts (24-bit frames sent as 32-bit): each frame is
    // converted straight into the block's slot. Against the conversion
    // alone into memory of its own (the floor), and the conversion followed
    // by one copy of the converted frame (what a buffer in between costs).
    zepVideoInfo to32{kW, kH, 2, 0};
    void* converting = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &f);
    zepSetDestAddress(converting, "localhost", kPort + 1);
    zepSetDestFormat(converting, &to32, ZEP_COMPRESSION_NONE);
    vantel::ffFrameConverter converter(f, to32);
    std::vector<uint8_t> wide(size_t(kW) * kH * 4), wideCopy(wide.size());
    converter.convert(a.data(), wide.data());
    wideCopy = wide;                  // both faulted in
    zepEncode(converting, a.data());  // the block made and faulted in
    std::vector<double> intoBlock, alone, thenCopied;
    for (int i = 0; i < 60; ++i) {
        const auto t0 = Clock::now();
        zepEncode(converting, a.data());
        const auto t1 = Clock::now();
        converter.convert(a.data(), wide.data());
        const auto t2 = Clock::now();
        std::memcpy(wideCopy.data(), wide.data(), wide.size());
        const auto t3 = Clock::now();
        intoBlock.push_back(std::chrono::duration<double>(t1 - t0).count());
        alone.push_back(std::chrono::duration<double>(t2 - t1).count());
        thenCopied.push_back(std::chrono::duration<double>(t3 - t1).count());
    }
    zepDeleteEncoder(converting);
    const double intoMs = median(intoBlock) * 1e3, aloneMs = median(alone) * 1e3,
                 copiedMs = median(thenCopied) * 1e3;
    std::printf("  24-bit sent as 32-bit, converted into the block: median %6.3f ms\n", intoMs);
    std::printf("  the conversion alone (floor): %6.3f ms, then one copy: %6.3f ms\n", aloneMs,
                copiedMs);
    std::printf(
        "  ratio into the block / conversion alone: %5.2f, / conversion and copy: %5.2f\n\n",
        intoMs / aloneMs, intoMs / copiedMs);
    return 0;
}

}  // namespace bench
