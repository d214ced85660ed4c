// A peer that misbehaves on purpose, for the crash tests: it takes the shared
// block's lock and keeps it until it is killed.
//
//   vantel_test_peer hold-lock-sender PORT MARKER    make the block, fill a
//                                                    slot, hold the lock
//   vantel_test_peer hold-lock-receiver PORT MARKER  open the block as a
//                                                    receiver, hold the lock
// MARKER is created once the lock is held.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SharedMemoryBlock.h"
#include "VideoInfo.h"

int main(int argc, char** argv) {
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
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    for (;;) ::pause();
}
