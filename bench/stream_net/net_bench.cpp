// Vantel's UDP and TCP transports over loopback against the raw byte rate
// of a plain socket loop in the same run. Run by hand:
//   vantel_net_bench [rounds, default 5] [milliseconds per turn, default 1000]
// Run as root, each end gets the socket buffers it asks for; to see what an
// unprivileged process on a default kernel gets (about 208 KB each), preload
// libcapped_socket_buffers.so (built beside this program).
//
// For each transport and frame size, one thread sends frames through
// zepEncode as fast as it can while this thread polls the decoder, checks
// every delivered frame byte for byte, and gives it back. Printed: frames/s
// delivered, the share of zepEncode calls whose frame never arrived (pacing
// drops frames while the receiver is behind), corrupted frames, and the
// delivered byte rate as a ratio of the raw loopback rate. Before that, the
// UDP socket buffers the kernel grants for each frame size (an unprivileged
// process gets at most net.core.wmem_max / rmem_max).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RawLoopback.h"
#include "SocketBuffer.h"
#include "StreamDecoderUDP.h"
#include "StreamEncoderUDP.h"
#include "vantel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kPort = 42200;
constexpr size_t kBaseFrames = 16;
// Pauses of the sending loop after a frame held back and of the reader
// between polls that found nothing: short, so they add little to the round
// trip of a frame, but long enough that neither loop takes the CPU the
// transport's worker needs (the machine may have two cores).
constexpr int kSenderPauseUs = 50;
// A zepEncode that returns sooner than this sent nothing (a frame goes out
// in hundreds of microseconds).
constexpr auto kHeldBackCall = std::chrono::microseconds(20);
constexpr int kReaderPauseUs = 20;

struct Result {
    double framesPerSecond = 0;
    double droppedShare = 0;
    uint64_t corrupted = 0;
    double bytesPerSecond = 0;
};

// Frames differ by their base (one of kBaseFrames patterns) and carry their
// number in the first and last 4 bytes, so a frame mixed from two sends, or
// shifted, fails the check.
class Frames {
public:
    explicit Frames(size_t size) : m_bases(kBaseFrames, std::vector<uint8_t>(size)) {
        uint32_t x = 1;
        for (auto& b : m_bases)
            for (auto& v : b) {
                x = x * 1103515245u + 12345u;
                v = uint8_t(x >> 23);
            }
    }
    // Frame number n, in a buffer owned by this object until the next call.
    uint8_t* make(uint32_t n) {
        auto& b = m_bases[n % kBaseFrames];
        std::memcpy(b.data(), &n, 4);
        std::memcpy(b.data() + b.size() - 4, &n, 4);
        return b.data();
    }
    bool check(const uint8_t* p) const {
        uint32_t n, tail;
        std::memcpy(&n, p, 4);
        const auto& b = m_bases[n % kBaseFrames];
        std::memcpy(&tail, p + b.size() - 4, 4);
        return tail == n && std::memcmp(p + 4, b.data() + 4, b.size() - 8) == 0;
    }

private:
    std::vector<std::vector<uint8_t>> m_bases;
};

Result runTransport(zepStreamProtocol protocol, uint16_t port, zepVideoInfo format,
                    std::chrono::milliseconds duration) {
    const size_t size = size_t(format.width) * size_t(format.height) * 3;
    const Frames frames(size);
    void* decoder = zepGetDecoder(protocol, &format);
    zepSetSourceAddress(decoder, port);
    zepHasNewFrame(decoder);  // opens the socket

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> attempts{0};
    uint32_t attemptsAtStart = 0;
    std::thread sender([&] {
        void* encoder = zepGetEncoder(protocol, &format);
        zepSetDestAddress(encoder, "127.0.0.1", port);
        Frames own(size);
        uint32_t n = 0;
        // A frame held back by pacing may return at once; a short pause
        // then keeps this loop from taking the CPU the receiving side needs.
        // A frame that went out is followed by the next at once.
        while (!stop) {
            const auto start = Clock::now();
            zepEncode(encoder, own.make(n++));
            attempts = n;
            if (Clock::now() - start < kHeldBackCall)
                std::this_thread::sleep_for(std::chrono::microseconds(kSenderPauseUs));
        }
        zepDeleteEncoder(encoder);
    });

    Result r;
    uint64_t delivered = 0;
    // Counting starts with the first frame delivered: connecting and the
    // first allocations are not what is measured.
    auto end = Clock::now() + std::chrono::seconds(5);
    bool counting = false;
    while (Clock::now() < end) {
        if (!zepHasNewFrame(decoder)) {
            std::this_thread::sleep_for(std::chrono::microseconds(kReaderPauseUs));
            continue;
        }
        const unsigned char* p = zepLockReadBuffer(decoder, 0);
        if (p == nullptr) continue;
        if (!frames.check(p)) ++r.corrupted;
        if (counting) {
            ++delivered;
        } else {
            counting = true;
            end = Clock::now() + duration;
            attemptsAtStart = attempts;
        }
        zepUnlockReadBuffer(decoder);
    }
    stop = true;
    sender.join();
    zepDeleteDecoder(decoder);
    const double seconds = std::chrono::duration<double>(duration).count();
    r.framesPerSecond = double(delivered) / seconds;
    r.bytesPerSecond = double(delivered) * double(size) / seconds;
    const uint32_t offered = attempts - attemptsAtStart;
    // (A frame already in flight when counting began may make delivered
    // exceed offered by one.)
    r.droppedShare = offered ? std::max(0.0, 1.0 - double(delivered) / double(offered)) : 0;
    return r;
}

// Sends frames of format f until the receiver has grown its buffer for
// them; prints what was asked and granted on both ends.
void printUdpBuffers(uint16_t port, const zepVideoInfo& f) {
    vantel::StreamDecoderUDP decoder(f);
    decoder.setSourceAddress(port);
    decoder.hasNewFrame();
    vantel::StreamEncoderUDP encoder(f);
    encoder.setDestAddress("127.0.0.1", port);
    const std::vector<uint8_t> frame(size_t(f.width) * size_t(f.height) * 3, 1);
    const uint64_t wire = vantel::frameWireBytes(uint32_t(frame.size()));
    const auto end = Clock::now() + std::chrono::seconds(2);
    do {
        encoder.encode(frame.data());
        if (decoder.hasNewFrame() && decoder.lockReadBuffer(0)) decoder.unlockReadBuffer();
    } while (Clock::now() < end &&
             (encoder.framesSent() == 0 || uint64_t(decoder.receiveBufferAsked()) < wire));
    std::printf("udp %dx%d buffers: frame %llu bytes on the wire; send %d, receive %d (asked %d)\n",
                f.width, f.height, static_cast<unsigned long long>(wire), encoder.sendBufferBytes(),
                decoder.receiveBufferBytes(), decoder.receiveBufferAsked());
}

}  // namespace

int main(int argc, char** argv) {
    // The machine is shared: the raw loop and the transport run in turns,
    // several times, so both see the same load; the ratio is of the sums.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::chrono::milliseconds slice(argc > 2 ? std::max(200, std::atoi(argv[2])) : 1000);
    const zepVideoInfo formats[] = {{1920, 1080, 1, 0}, {640, 480, 1, 0}};
    std::printf("%d rounds of %lld ms each, raw loop and transport in turns\n", rounds,
                static_cast<long long>(slice.count()));
    uint16_t port = kPort;
    for (const auto& f : formats) printUdpBuffers(port++, f);
    std::printf("%-4s %-9s %10s %9s %9s %11s %11s %7s\n", "net", "frame", "frames/s", "dropped",
                "corrupt", "MB/s", "raw MB/s", "ratio");
    bool ok = true;
    for (const auto& f : formats) {
        const size_t size = size_t(f.width) * size_t(f.height) * 3;
        for (zepStreamProtocol protocol : {ZEP_PROTOCOL_UDP, ZEP_PROTOCOL_TCP}) {
            const bool udp = protocol == ZEP_PROTOCOL_UDP;
            double rawBytes = 0, bytes = 0, framesPerSecond = 0, dropped = 0;
            uint64_t corrupted = 0;
            for (int round = 0; round < rounds; ++round) {
                const netbench::RawRate raw =
                    udp ? netbench::rawUdpRate(port++, 64000, size, kBaseFrames, slice)
                        : netbench::rawTcpRate(port++, size, kBaseFrames, slice);
                const Result r = runTransport(protocol, port++, f, slice);
                rawBytes += raw.bytesPerSecond;
                bytes += r.bytesPerSecond;
                framesPerSecond += r.framesPerSecond;
                dropped += r.droppedShare;
                corrupted += r.corrupted;
            }
            const double ratio = bytes / rawBytes;
            const std::string name = std::to_string(f.width) + "x" + std::to_string(f.height);
            std::printf("%-4s %-9s %10.1f %8.1f%% %9llu %11.1f %11.1f %7.2f\n", udp ? "udp" : "tcp",
                        name.c_str(), framesPerSecond / rounds, 100.0 * dropped / rounds,
                        static_cast<unsigned long long>(corrupted), bytes / rounds / 1e6,
                        rawBytes / rounds / 1e6, ratio);
            ok = ok && corrupted == 0 && ratio >= 0.7 && dropped / rounds < 0.05;
        }
    }
    std::printf("goal (each >= 0.70 of raw, under 5%% dropped, no corrupted frame): %s\n",
                ok ? "met" : "NOT met");
    return 0;
}
