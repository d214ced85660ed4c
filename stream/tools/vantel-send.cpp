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
//
// With --input -, it sends the raw frames read from standard input instead:
//
//   ffmpeg -i clip.mp4 -f rawvideo -pix_fmt rgb24 - |
//       vantel-send --input - --size 1280x720 --format rgb24 --port 1

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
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
                 "                 transports do not carry it (receivers take 0)\n"
                 "   or: vantel-send --input - --size WxH --format rgb24|bgr24|rgb565|gray\n"
                 "                   [--protocol P] [--host H] --port N [--fps F]\n"
                 "  --input -: send the raw frames read from standard input, each as soon as\n"
                 "             it is complete (or paced by --fps); the stream ends with the\n"
                 "             input, and a short last frame is not sent\n");
}

// A raw input format and the Vantel depth it travels as. 24-bit frames travel
// as bytes red, green, blue (as Tamber sends them); bgr24 is swapped.
struct InputFormat {
    const char* name;
    int32_t depth;
    bool swapRedBlue;
};
constexpr InputFormat kInputFormats[] = {
    {"rgb24", vantel::kDepth24, false},
    {"bgr24", vantel::kDepth24, true},
    {"rgb565", vantel::kDepth16, false},
    {"gray", vantel::kDepth8, false},
};

const InputFormat* findInputFormat(const std::string& name) {
    for (const InputFormat& f : kInputFormats)
        if (name == f.name) return &f;
    return nullptr;
}

// "WxH" with both sides whole numbers in range.
bool parseSize(const std::string& text, long& width, long& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    return vantel::tools::parseInt(text.substr(0, x), 1, 16384, width) &&
           vantel::tools::parseInt(text.substr(x + 1), 1, 16384, height);
}

// Fills the frame from fd; the number of bytes read (short only at the end of
// the input), or -1 on a read error.
long readFrame(int fd, std::vector<uint8_t>& frame) {
    size_t got = 0;
    while (got < frame.size()) {
        const ssize_t k = ::read(fd, frame.data() + got, frame.size() - got);
        if (k < 0 && errno == EINTR) {
            if (vantel::tools::stopRequested) break;
            continue;
        }
        if (k < 0) return -1;
        if (k == 0) break;
        got += size_t(k);
    }
    return long(got);
}

// Sends the frames on standard input until it ends; the exit status.
int sendInput(void* encoder, const InputFormat& in, long width, long height, double fps) {
    const size_t bpp = vantel::bytesPerPixel(in.depth);
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * bpp);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0.0));
    auto next = Clock::now();
    while (!vantel::tools::stopRequested) {
        const long got = readFrame(STDIN_FILENO, frame);
        if (got < 0) {
            std::fprintf(stderr, "vantel-send: cannot read standard input\n");
            return 1;
        }
        if (size_t(got) < frame.size()) {
            if (got > 0)
                std::fprintf(stderr,
                             "vantel-send: input ended inside a frame (%ld of %zu bytes); "
                             "that part is not sent\n",
                             got, frame.size());
            break;
        }
        if (in.swapRedBlue)
            for (size_t i = 0; i + 2 < frame.size(); i += 3) std::swap(frame[i], frame[i + 2]);
        zepEncode(encoder, frame.data());
        if (fps > 0) {
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    return 0;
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
    bool fpsGiven = false;
    std::string input, size, inputFormat;
    while (args.more()) {
        const std::string opt = args.next();
        bool ok = true;
        if (opt == "--protocol")
            ok = vantel::tools::parseProtocol(args.value(), protocol);
        else if (opt == "--host")
            host = args.value();
        else if (opt == "--port")
            ok = vantel::tools::parseInt(args.value(), 0, 65535, port);
        else if (opt == "--width")
            ok = vantel::tools::parseInt(args.value(), 2, 16384, width);
        else if (opt == "--height")
            ok = vantel::tools::parseInt(args.value(), 2, 16384, height);
        else if (opt == "--depth")
            ok = vantel::tools::parseInt(args.value(), 0, 3, depth);
        else if (opt == "--fps") {
            ok = vantel::tools::parseDouble(args.value(), 0.01, 100000, fps);
            fpsGiven = true;
        } else if (opt == "--frames")
            ok = vantel::tools::parseInt(args.value(), 1, 1L << 40, frames);
        else if (opt == "--input")
            ok = (input = args.value()) == "-";
        else if (opt == "--size")
            size = args.value();
        else if (opt == "--format")
            inputFormat = args.value();
        else if (opt == "--orientation")
            ok = vantel::tools::parseInt(args.value(), 0, 2, orientation);
        else if (opt == "--switch-every")
            ok = vantel::tools::parseInt(args.value(), 1, 1L << 40, switchEvery);
        else
            ok = false;
        if (!ok) return usage(), 2;
    }
    if (port < 0 || args.failed()) return usage(), 2;

    vantel::tools::installStopHandler();

    if (!input.empty()) {
        const InputFormat* in = findInputFormat(inputFormat);
        if (in == nullptr || !parseSize(size, width, height)) return usage(), 2;
        zepVideoInfo format{int32_t(width), int32_t(height), in->depth, ZEP_ORIENTATION_TOP_DOWN};
        void* encoder = zepGetEncoder(zepStreamProtocol(protocol), &format);
        if (!encoder) {
            std::fprintf(stderr, "vantel-send: this protocol is not available\n");
            return 2;
        }
        zepSetDestAddress(encoder, host.c_str(), (unsigned short)port);
        const int status = sendInput(encoder, *in, width, height, fpsGiven ? fps : 0.0);
        zepDeleteEncoder(encoder);
        return status;
    }
    if (!size.empty() || !inputFormat.empty()) return usage(), 2;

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
