// vantel-send: sends a moving test pattern through Vantel, for tests and
// demonstrations.
//
//   vantel-send --port 3 --width 640 --height 480 --depth 1 --fps 30
//
// The first 4 bytes of every frame as sent hold the frame's index
// (little-endian), so a receiver can tell which frame it got. With
// --orientation 2 the rows leave bottom row first (as Tamber sends), tagged
// so; the picture they describe is the same. Ends cleanly on SIGINT or SIGTERM
// (the shared block is removed).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ToolArgs.h"
#include "VideoInfo.h"
#include "vantel.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vantel-send [--protocol memory|udp|tcp] [--host H] --port N\n"
                 "                   [--width W] [--height H] [--depth 0|1|2|3] [--fps F]\n"
                 "                   [--frames N] [--switch-every N] [--orientation 0|1|2]\n"
                 "  --host, --port: the receiver's host name or address (default localhost)\n"
                 "                  and port (UDP, TCP), or the shared block's number (memory,\n"
                 "                  the default; --host unused)\n"
                 "  --frames: stop after N frames (default: until SIGINT/SIGTERM)\n"
                 "  --switch-every: every N frames, toggle the sent size between WxH and\n"
                 "                  (W/2)x(H/2)\n"
                 "  --orientation: the tag sent with the format; 2 sends the rows bottom row\n"
                 "                 first, 0 (default) and 1 top row first. The network\n"
                 "                 transports do not carry it (receivers take 0)\n");
}

// The pattern as a picture: row y counted from the top. Bottom-up frames
// hold that row at h - 1 - y.
void drawPattern(std::vector<uint8_t>& frame, int w, int h, int bpp, uint32_t index,
                 bool bottomUp) {
    for (int y = 0; y < h; ++y) {
        const int stored = bottomUp ? h - 1 - y : y;
        uint8_t* row = frame.data() + size_t(stored) * size_t(w) * size_t(bpp);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = uint8_t((x + y + int(index) * 4) & 0xFF);
            const uint8_t u = uint8_t(((x ^ y) + int(index)) & 0xFF);
            uint8_t* p = row + size_t(x) * size_t(bpp);
            for (int k = 0; k < bpp; ++k) p[k] = k == 0 ? v : (k == 1 ? u : uint8_t(y));
        }
    }
    if (frame.size() >= 4) std::memcpy(frame.data(), &index, 4);
}

}  // namespace

int main(int argc, char** argv) {
    vantel::tools::ArgReader args(argc, argv);
    int protocol = ZEP_PROTOCOL_MEMORY;
    std::string host = "localhost";
    long port = -1, width = 640, height = 480, depth = 1, frames = 0, switchEvery = 0;
    long orientation = ZEP_ORIENTATION_TOP_DOWN;
    double fps = 30;
    while (args.more()) {
        const std::string opt = args.next();
        bool ok = true;
        if (opt == "--protocol") ok = vantel::tools::parseProtocol(args.value(), protocol);
        else if (opt == "--host") host = args.value();
        else if (opt == "--port") ok = vantel::tools::parseInt(args.value(), 0, 65535, port);
        else if (opt == "--width") ok = vantel::tools::parseInt(args.value(), 2, 16384, width);
        else if (opt == "--height") ok = vantel::tools::parseInt(args.value(), 2, 16384, height);
        else if (opt == "--depth") ok = vantel::tools::parseInt(args.value(), 0, 3, depth);
        else if (opt == "--fps") ok = vantel::tools::parseDouble(args.value(), 0.01, 100000, fps);
        else if (opt == "--frames") ok = vantel::tools::parseInt(args.value(), 1, 1L << 40, frames);
        else if (opt == "--orientation") ok = vantel::tools::parseInt(args.value(), 0, 2, orientation);
        else if (opt == "--switch-every")
            ok = vantel::tools::parseInt(args.value(), 1, 1L << 40, switchEvery);
        else ok = false;
        if (!ok) return usage(), 2;
    }
    if (port < 0 || args.failed()) return usage(), 2;

    vantel::tools::installStopHandler();

    const int bpp = int(vantel::bytesPerPixel(int32_t(depth)));
    zepVideoInfo format{int32_t(width), int32_t(height), int32_t(depth), int32_t(orientation)};
    const bool bottomUp = orientation == ZEP_ORIENTATION_BOTTOM_UP;
    void* encoder = zepGetEncoder(zepStreamProtocol(protocol), &format);
    if (!encoder) {
        std::fprintf(stderr, "vantel-send: this protocol is not available\n");
        return 2;
    }
    zepSetDestAddress(encoder, host.c_str(), (unsigned short)port);

    std::vector<uint8_t> frame(size_t(width) * size_t(height) * size_t(bpp));
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    auto next = std::chrono::steady_clock::now();
    bool small = false;
    for (uint32_t index = 0; !vantel::tools::stopRequested && (frames == 0 || long(index) < frames);
         ++index) {
        if (switchEvery > 0 && index > 0 && index % uint32_t(switchEvery) == 0) {
            small = !small;
            zepVideoInfo dest = format;
            if (small) dest.width /= 2, dest.height /= 2;
            zepSetDestFormat(encoder, &dest, ZEP_COMPRESSION_NONE);
        }
        drawPattern(frame, int(width), int(height), bpp, index, bottomUp);
        zepEncode(encoder, frame.data());
        next += period;
        std::this_thread::sleep_until(next);
    }
    zepDeleteEncoder(encoder);
    return 0;
}
