#include "FrameMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace framememory {

namespace {

std::atomic<std::size_t> s_bytesAlive{0};

// Large frames are mapped on their own, so that a dropped frame goes back
// to the system at once (the heap would keep it). They are not offered for
// huge pages: as the cache grows, the kernel at times has to compact
// memory or reach for memory a virtual machine's host has not backed yet
// to find them, and a 1080p frame's first touch then took 33 ms against
// 3 ms in 4 KiB pages; in paired runs of the player, the clip was decoded
// sooner in 4 KiB pages. Smaller frames come from the heap.
constexpr std::size_t kOwnMapping = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Frees a frame buffer, and uncounts it when it is counted. The flag lives
// in the holder's control block, reached through std::get_deleter.
struct Free {
    std::size_t bytes = 0;
    std::size_t mapped = 0;  // the mapping's length; 0 for heap memory
    bool counted = false;
    void operator()(const uint8_t* p) const {
        if (mapped)
            munmap(const_cast<uint8_t*>(p), mapped);
        else
            delete[] p;
        if (counted) s_bytesAlive -= bytes;
    }
};

}  // namespace

std::size_t Footprint(std::size_t bytes) {
    return bytes < kOwnMapping ? bytes : (bytes + kPage - 1) / kPage * kPage;
}

Pixels Allocate(std::size_t bytes) {
    Free free{bytes, 0, false};
    uint8_t* p = nullptr;
    if (bytes >= kOwnMapping) {
        free.mapped = Footprint(bytes);
        void* area = mmap(nullptr, free.mapped, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (area != MAP_FAILED) p = static_cast<uint8_t*>(area);
    }
    if (!p) {
        free.mapped = 0;
        p = new (std::nothrow) uint8_t[bytes];
        if (!p) return nullptr;
    }
    try {
        return Pixels(p, free);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the holder's bookkeeping found no memory; p is freed
    }
}

void Count(const Pixels& pixels, bool counted) {
    Free* free = std::get_deleter<Free>(pixels);
    if (!free || free->counted == counted) return;
    free->counted = counted;
    if (counted)
        s_bytesAlive += free->bytes;
    else
        s_bytesAlive -= free->bytes;
}

std::size_t BytesAlive() { return s_bytesAlive; }

}  // namespace framememory
