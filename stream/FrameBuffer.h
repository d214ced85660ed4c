#pragma once
// The memory of one incoming network frame. A header only claims a frame
// size; memory follows the bytes that really arrive: begin() takes the
// claimed size without allocating, reserve() grows the memory as payloads
// come (geometrically, so a frame costs few copies, and never past the
// claimed size), and nothing is zero-filled. The memory stays from frame to
// frame (the usual next frame has the same size) unless a much smaller
// frame begins.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantel {

class FrameBuffer {
public:
    // Smallest growth step: about one datagram.
    static constexpr size_t kMinStep = 64 * 1024;

    // A frame of size bytes begins; none of it is there yet.
    void begin(size_t size);
    // No frame (the memory stays).
    void clear() { m_size = 0; }

    // Room for bytes [0, end) of the frame (end is capped at size()); the
    // first kept bytes (the ones received) are carried over when the memory
    // moves. Throws std::bad_alloc.
    void reserve(size_t end, size_t kept);

    size_t size() const { return m_size; }
    // Bytes of memory held: data() is valid for that many.
    size_t capacity() const { return m_capacity; }
    uint8_t* data() { return m_memory.get(); }
    const uint8_t* data() const { return m_memory.get(); }

    void swap(FrameBuffer& other) noexcept {
        m_memory.swap(other.m_memory);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
    }

private:
    std::unique_ptr<uint8_t[]> m_memory;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

inline void swap(FrameBuffer& a, FrameBuffer& b) noexcept { a.swap(b); }

}  // namespace vantel
