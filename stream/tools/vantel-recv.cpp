// vantel-recv: receives frames from a Vantel sender and writes them as raw
// bytes to standard output, or saves one as a PPM/PGM picture.
//
//   vantel-recv --port 3 | ffplay -f rawvideo -pixel_format rgb24 -video_size 640x480 -i -
//   vantel-recv --port 3 --frames 1 --output frame.ppm
//
// Uses only the public C interface. The received format goes to standard
// error whenever it changes. Frames tagged bottom-up (orientation 2, as
// Tamber sends them) are turned top row first, so both outputs show the
// picture upright.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PixelFormats.h"
#include "ToolArgs.h"
#include "VideoInfo.h"
#include "vantel.h"

namespace {

// Prints to standard error because standard output is reserved for frame bytes. Callers write
// "return usage(), 2": the comma operator runs this first and then yields 2 as the exit status.
void usage() {
    std::fprintf(stderr,
                 "usage: vantel-recv [--protocol memory|udp|tcp] --port N [--frames N]\n"
                 "                   [--output FILE] [--timeout SECONDS]\n"
                 "  --port: the UDP or TCP port to listen on (every IPv4 address), or the\n"
                 "          number of the shared block (memory, the default)\n"
                 "  Without --output, every frame goes to standard output as raw bytes\n"
                 "  (until --frames frames, or forever). With --output, the last of --frames\n"
                 "  frames (default 1) is saved as PPM (colour) or PGM (8-bit grey); 24-bit\n"
                 "  and 32-bit bytes are written in the order they arrive.\n"
                 "  Rows always leave top row first: a frame whose orientation is 2 (rows\n"
                 "  bottom-up, as Tamber sends) is turned over.\n"
                 "  --timeout: give up (exit 1) when no frame came for this long.\n");
}

// Loops because write may take only part of what it is given, as a pipe often does: if 65536 of
// 921600 bytes go out, p moves on and 856064 remain. False means the rest of the frame could not
// be written; n of 0 succeeds without a call.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        // A stop signal can interrupt a blocked write. Retrying keeps the frame whole in the
        // stream; main looks at stopRequested only between frames.
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// PPM for colour (RGB565 expanded, others byte for byte), PGM for grey.
bool savePicture(const std::string& path, const uint8_t* frame, unsigned w, unsigned h,
                 unsigned depth) {
    const bool grey = depth == vantel::kDepth8;
    // Widening w first makes the whole product size_t, so a large picture does not wrap in 32-bit
    // arithmetic.
    std::vector<uint8_t> pixels(size_t(w) * h * (grey ? 1 : 3));
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        if (grey) {
            pixels[i] = frame[i];
        } else if (depth == vantel::kDepth16) {
            const uint32_t p = vantel::pixel::from565(vantel::pixel::load16(frame + 2 * i));
            pixels[3 * i + 0] = uint8_t(p >> 16);  // red, green, blue
            pixels[3 * i + 1] = uint8_t(p >> 8);
            pixels[3 * i + 2] = uint8_t(p);
        } else {
            // Takes the first three bytes of each pixel, so a 32-bit pixel loses its fourth: pixel
            // 2 is read at offset 8 and stored at offset 6.
            std::memcpy(&pixels[3 * i], frame + vantel::bytesPerPixel(int32_t(depth)) * i, 3);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "%s\n%u %u\n255\n", grey ? "P5" : "P6", w, h);
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    // fclose comes first so that the file is closed even after a short fwrite; its result counts
    // because buffered bytes may fail only when they are flushed here.
    return std::fclose(f) == 0 && ok;
}

// The frame with its rows top row first: as it is, or turned over into
// upright when it comes bottom row first.
const uint8_t* upright(const uint8_t* frame, unsigned h, size_t rowBytes, unsigned orientation,
                       std::vector<uint8_t>& turned) {
    // The result is either the frame itself, valid only while the decoder's buffer is locked, or
    // the storage of turned, valid until that vector changes. With fewer than two rows there is
    // nothing to turn.
    if (orientation != ZEP_ORIENTATION_BOTTOM_UP || h < 2) return frame;
    turned.resize(rowBytes * h);
    // With h = 480, row 0 of the result comes from stored row 479 and row 479 from stored row 0.
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(&turned[size_t(y) * rowBytes], frame + size_t(h - 1 - y) * rowBytes, rowBytes);
    return turned.data();
}

}  // namespace

int main(int argc, char** argv) {
    vantel::tools::ArgReader args(argc, argv);
    int protocol = ZEP_PROTOCOL_MEMORY;
    // -1 marks a missing --port, since 0 is an accepted number. For frames, 0 means no limit; the
    // option itself takes 1 or more.
    long port = -1, frames = 0;
    double timeoutSeconds = 0;
    std::string output;
    while (args.more()) {
        const std::string opt = args.next();
        if (opt == "--protocol") {
            if (!vantel::tools::parseProtocol(args.value(), protocol)) return usage(), 2;
        } else if (opt == "--port") {
            if (!vantel::tools::parseInt(args.value(), 0, 65535, port)) return usage(), 2;
        } else if (opt == "--frames") {
            if (!vantel::tools::parseInt(args.value(), 1, 1L << 40, frames)) return usage(), 2;
        } else if (opt == "--output") {
            output = args.value();
        } else if (opt == "--timeout") {
            if (!vantel::tools::parseDouble(args.value(), 0, 1e6, timeoutSeconds))
                return usage(), 2;
        } else {
            return usage(), 2;
        }
    }
    // A missing value after --output just gives an empty name, so only args.failed() reveals it;
    // the numeric options already refuse an empty string.
    if (port < 0 || args.failed() ||
        (!output.empty() && output.size() > 4 && output.substr(output.size() - 4) == ".png")) {
        if (!output.empty()) std::fprintf(stderr, "vantel-recv: PNG is not supported\n");
        return usage(), 2;
    }
    // A picture needs a last frame to save: with 0 the loop would have no limit and received ==
    // frames would never hold.
    if (!output.empty() && frames == 0) frames = 1;

    vantel::tools::installStopHandler();
    // With the signal ignored, writing to a closed pipe returns an error instead of killing the
    // process, so the loop can still unlock the frame and delete the decoder.
    signal(SIGPIPE, SIG_IGN);

    // The size can stay 0 x 0 because the adaptive setting below hands frames out in the sender's
    // format.
    zepVideoInfo want{0, 0, 1, 0};
    void* decoder = zepGetDecoder(zepStreamProtocol(protocol), &want);
    if (!decoder) {
        std::fprintf(stderr, "vantel-recv: this protocol is not available\n");
        return 2;
    }
    zepSetSourceAddress(decoder, (unsigned short)port);
    zepSetAdaptiveBuffer(decoder, true);

    using Clock = std::chrono::steady_clock;
    // Starting from now makes --timeout cover the wait for the first frame too.
    auto lastFrame = Clock::now();
    unsigned w = 0, h = 0, d = 0, o = 0;
    long received = 0;
    int status = 0;
    std::vector<uint8_t> turned;  // a bottom-up frame, upright
    while (!vantel::tools::stopRequested && (frames == 0 || received < frames)) {
        if (!zepHasNewFrame(decoder)) {
            if (timeoutSeconds > 0 &&
                Clock::now() - lastFrame > std::chrono::duration<double>(timeoutSeconds)) {
                std::fprintf(stderr, "vantel-recv: no frame for %g s\n", timeoutSeconds);
                status = 1;
                break;
            }
            // The poll returns at once, so without this pause the loop would keep a processor busy
            // while no frame is waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const uint8_t* frame = zepLockReadBuffer(decoder, 0);
        if (!frame) continue;
        lastFrame = Clock::now();
        ++received;
        const unsigned nw = zepGetRecvWidth(decoder), nh = zepGetRecvHeight(decoder);
        const unsigned nd = zepGetRecvDepth(decoder), no = zepGetRecvOrientation(decoder);
        if (nw != w || nh != h || nd != d || no != o) {
            w = nw, h = nh, d = nd, o = no;
            std::fprintf(stderr, "vantel-recv: format %ux%u depth %u orientation %u\n", w, h, d, o);
        }
        // For 640x480 at depth 1 a row is 1920 bytes and the frame 921600.
        const size_t rowBytes = size_t(w) * vantel::bytesPerPixel(int32_t(d));
        const size_t size = rowBytes * h;
        bool ok = true;
        // With --output, earlier frames are only counted and given back; the file is written once,
        // for the last one.
        if (output.empty())
            ok = writeAll(STDOUT_FILENO, upright(frame, h, rowBytes, o, turned), size);
        else if (received == frames)
            ok = savePicture(output, upright(frame, h, rowBytes, o, turned), w, h, d);
        // Must follow the writing, since upright may have returned a pointer into the locked
        // buffer. It also precedes the failure check, so the frame is given back on that path too.
        zepUnlockReadBuffer(decoder);
        if (!ok) {
            if (!output.empty())
                std::fprintf(stderr, "vantel-recv: cannot write %s\n", output.c_str());
            status = output.empty() ? 0 : 1;  // a closed pipe just ends the stream
            break;
        }
    }
    // Stop, timeout, failed write and reached frame count all leave the loop to here, so the
    // decoder is deleted once whichever way it ended.
    zepDeleteDecoder(decoder);
    return status;
}
