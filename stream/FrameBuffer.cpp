#include "FrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace vantel {

void FrameBuffer::begin(size_t size) {
    m_size = size;
    // Memory that a much larger frame left (perhaps a hostile one that
    // really sent its bytes) goes back rather than stay for good.
    if (m_capacity / 2 > std::max(size, kMinStep)) {
        m_memory.reset();
        m_capacity = 0;
    }
}

void FrameBuffer::reserve(size_t end, size_t kept) {
    end = std::min(end, m_size);
    if (end <= m_capacity) return;
    const size_t grown = std::min(m_size, std::max({end, m_capacity * 2, kMinStep}));
    // Not value-initialised: untouched memory costs nothing.
    std::unique_ptr<uint8_t[]> memory(new uint8_t[grown]);
    kept = std::min(kept, m_capacity);
    if (kept) std::memcpy(memory.get(), m_memory.get(), kept);
    m_memory = std::move(memory);
    m_capacity = grown;
}

}  // namespace vantel
