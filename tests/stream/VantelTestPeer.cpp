// A peer that misbehaves on purpose, for the crash tests: it takes the shared
// block's lock and keeps it until it is killed.
//
//   vantel_test_peer hold-lock-sender PORT MARKER    make the block, fill a
//                                                    slot, hold the lock
//   vantel_test_peer hold-lock-receiver PORT MARKER  open the block as a
//                                                    receiver, hold the lock
// MARKER is created once the lock is held.
//
//   vantel_test_peer full-shm PORT   in a mount namespace of its own, with a
//                                    1 MB /dev/shm: send a frame whose block
//                                    does not fit, then one that does
// Exit status of full-shm: 0 as it should be, 77 when no namespace or tmpfs
// could be made (the caller skips), 3 a block was left behind, 4 the frame
// that fits did not arrive, 5 a frame came from the block that does not fit.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SharedMemoryBlock.h"
#include "StreamFactory.h"
#include "UniqueFd.h"
#include "VideoInfo.h"

namespace {

int sendIntoAFullShm(uint16_t port) {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=1777") != 0)
        return 77;
    const std::string path = "/dev/shm/" + vantel::sharedBlockName(port);

    // 640 x 480 at 24 bits: a block of 1,843,260 bytes, larger than /dev/shm.
    const zepVideoInfo big{640, 480, 1, 0};
    auto decoder = vantel::makeDecoder(ZEP_PROTOCOL_MEMORY, big);
    decoder->setSourceAddress(port);
    decoder->setAdaptiveBuffer(true);
    {
        auto encoder = vantel::makeEncoder(ZEP_PROTOCOL_MEMORY, big);
        encoder->setDestAddress("localhost", port);
        const std::vector<uint8_t> frame(vantel::frameByteSize(big), 0x42);
        for (int i = 0; i < 3; ++i) {
            encoder->encode(frame.data());  // dropped, and this process lives on
            if (::access(path.c_str(), F_OK) == 0) return 3;
            if (decoder->hasNewFrame()) return 5;
        }
    }
    // A frame whose block fits goes through.
    const zepVideoInfo small{160, 120, 1, 0};
    auto encoder = vantel::makeEncoder(ZEP_PROTOCOL_MEMORY, small);
    encoder->setDestAddress("localhost", port);
    const std::vector<uint8_t> frame(vantel::frameByteSize(small), 0x24);
    encoder->encode(frame.data());
    if (!decoder->hasNewFrame()) return 4;
    const uint8_t* p = decoder->lockReadBuffer(0);
    if (p == nullptr || std::memcmp(p, frame.data(), frame.size()) != 0) return 4;
    decoder->unlockReadBuffer();
    decoder.reset();
    encoder.reset();
    return ::access(path.c_str(), F_OK) == 0 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "full-shm")
        return sendIntoAFullShm(uint16_t(std::atoi(argv[2])));
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    const std::string name = vantel::sharedBlockName(uint16_t(std::atoi(argv[2])));
    std::unique_ptr<vantel::SharedMemoryBlock> block;
    if (mode == "hold-lock-sender") {
        const zepVideoInfo format{64, 48, 1, 0};
        const uint32_t size = vantel::frameByteSize(format);
        block = vantel::SharedMemoryBlock::create(name, size_t(vantel::sharedBlockSize(size)));
        if (!block) return 1;
        auto view = block->view();
        view.initialise(format, size, 0, 0);
        std::memset(view.slotData(size, 0), 0x42, size);
        view.filled(size, 0).store(1);
    } else if (mode == "hold-lock-receiver") {
        block = vantel::SharedMemoryBlock::open(name);
        if (!block) return 1;
        block->view().readerCount().fetch_add(1);
    } else {
        return 2;
    }
    if (!block->lock()) return 1;
    tamber::UniqueFd(::open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0600));  // the MARKER
    for (;;) ::pause();
}
