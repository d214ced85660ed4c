#pragma once
// Whole-frame conversion between two formats: depth conversion through the
// 32-bit intermediate, resampling when the sizes differ. Scratch memory is
// allocated once, at the first conversion that needs it (the formats may be
// a peer's claim; frames are what really came).

#include <cstdint>
#include <memory>
#include <vector>

#include "ffFrameBuffer.h"
#include "vantel.h"

namespace vantel {

class ffFrameConverter {
public:
    // Throws (std::bad_alloc, std::invalid_argument) when a format names no
    // pixel format or has no pixels, or a scratch image would not fit in 32
    // bits; callers then carry on without a converter.
    ffFrameConverter(const zepVideoInfo& source, const zepVideoInfo& destination);
    ffFrameConverter(const ffFrameConverter&) = delete;
    ffFrameConverter& operator=(const ffFrameConverter&) = delete;

    // Converts one frame of the source format at src into dst, which has room
    // for one frame of the destination format. Not reentrant (scratch images).
    // Throws std::bad_alloc when the scratch cannot be had (dst untouched).
    void convert(const uint8_t* src, uint8_t* dst);

private:
    // The source frame as 32-bit pixels, at the source size.
    void expandTo32(const uint8_t* src, uint8_t* dst) const;

    std::unique_ptr<ffFrameBuffer> m_source;
    size_t m_sourceScratchBytes;
    std::vector<uint8_t> m_sourceScratch;
    std::unique_ptr<ffFrameBuffer> m_intermediate;
    size_t m_destScratchBytes;
    std::vector<uint8_t> m_destScratch;
    ResizeScratch m_resizeScratch;
    std::unique_ptr<ffFrameBuffer> m_dest;
};

}  // namespace vantel
