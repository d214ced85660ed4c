#pragma once
// A sender written from the block's documented bytes alone, not with this
// library: it takes the lock word at offset 0 by compare-and-swap 0 -> 1,
// copies its frame into a slot and hands it over under the word, and lets
// go by storing 0. It never wakes a receiver that sleeps on the block.

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "SharedBlocks.h"
#include "UniqueFd.h"

namespace testpeer {

// The block as documented, written through its own mapping.
class DocumentedSender {
public:
    static constexpr int32_t kWidth = 128, kHeight = 96;
    static constexpr uint32_t kFrameSize = kWidth * kHeight * 3;
    static constexpr size_t kSlot0 = 44, kSlot1 = 44 + kFrameSize + 8;
    static constexpr size_t kBlockSize = 2 * kFrameSize + 60;

    explicit DocumentedSender(unsigned short port) : m_port(port) {
        testsupport::removeBlock(port);
        m_fd.reset(::open(testsupport::blockPath(port).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!m_fd || ::ftruncate(m_fd.get(), kBlockSize) != 0) return;
        void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.get(), 0);
        if (p == MAP_FAILED) return;
        m_base = static_cast<uint8_t*>(p);
        const int32_t format[4] = {kWidth, kHeight, 1, 0};
        std::memcpy(m_base + 4, format, 16);
        u32(20).store(kFrameSize);
        const uint16_t slots = 2;
        std::memcpy(m_base + 24, &slots, 2);
        u32(36).store(1);  // writer count
        // This library's sign that the sender lives (not part of the
        // documented bytes; without it the receiver takes the block for one
        // a dead sender left).
        struct flock mark {};
        mark.l_type = F_WRLCK;
        mark.l_whence = SEEK_SET;
        mark.l_len = 1;
        m_ok = ::fcntl(m_fd.get(), F_OFD_SETLK, &mark) == 0;
    }
    ~DocumentedSender() {
        stop();
        if (m_base) ::munmap(m_base, kBlockSize);
        m_fd.reset();
        testsupport::removeBlock(m_port);
    }
    bool ok() const { return m_ok; }

    // Sends frames 1, 2, ... until stopped; every 4-byte word of frame k
    // holds k.
    void start() {
        m_thread = std::thread([this] {
            for (uint32_t k = 1; !m_stop.load(); ++k) {
                sendFrame(k);
                m_sent.store(k);
            }
        });
    }
    // Frames sent so far.
    uint32_t sent() const { return m_sent.load(); }
    // One frame k, sent from the caller's thread (not started).
    void sendOne(uint32_t k) { sendFrame(k); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic_ref<uint32_t> u32(size_t offset) {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_base + offset));
    }
    std::atomic_ref<uint8_t> u8(size_t offset) { return std::atomic_ref<uint8_t>(m_base[offset]); }
    size_t slot(uint32_t i) const { return i ? kSlot1 : kSlot0; }

    void sendFrame(uint32_t k) {
        uint32_t expected = 0;
        while (!u32(0).compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            sched_yield();
        }
        uint32_t w = u32(28).load() & 1;
        if (u8(slot(w) + 1).load()) w ^= 1;  // never the slot in use
        if (!u8(slot(w) + 1).load()) {
            // The copy, in parts with a yield between them: the receiver
            // gets every chance to run while the word is held.
            uint32_t* data = reinterpret_cast<uint32_t*>(m_base + slot(w) + 4);
            const size_t words = kFrameSize / 4, parts = 2;
            for (size_t part = 0; part < parts; ++part) {
                std::fill(data + words * part / parts, data + words * (part + 1) / parts, k);
                sched_yield();
            }
            u8(slot(w)).store(1);  // filled
            const uint32_t r = u32(32).load() & 1;
            if (!u8(slot(r) + 1).load()) {
                u32(32).store(w);
                u32(28).store(w ^ 1);
            } else {
                u32(28).store(w);
            }
        }
        u32(0).store(0, std::memory_order_release);
        // Between frames the word is free for a while, as in any sender
        // that makes its frames between copies.
        for (int i = 0; i < 16; ++i) sched_yield();
    }

    unsigned short m_port;
    tamber::UniqueFd m_fd;
    uint8_t* m_base = nullptr;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_sent{0};
    std::thread m_thread;
};

}  // namespace testpeer
