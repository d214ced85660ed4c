/*
 * Writes and checks the header of the shared block: the sender's side lays out a fresh header with
 * two empty slots, and the receiver's side copies the fields out and accepts them only if they
 * agree with each other and with the mapped size.
 */
#include "SharedFrameBlock.h"

#include "VideoInfo.h"

namespace vantel {

namespace {
constexpr size_t kFormatOffset = offsetof(SharedFrameHeader, format);
constexpr size_t kFrameSizeOffset = offsetof(SharedFrameHeader, frameSize);
constexpr size_t kSlotCountOffset = offsetof(SharedFrameHeader, slotCount);
constexpr size_t kCompressionOffset = offsetof(SharedFrameHeader, compression);
constexpr size_t kReservedOffset = offsetof(SharedFrameHeader, reserved);
}  // namespace

void SharedFrameBlock::initialise(const zepVideoInfo& format, uint32_t frameSize,
                                  uint8_t compression, uint8_t reserved) {
    // Relaxed is enough here because the release store at the end orders all of these before it; a
    // receiver has to load the writer count with acquire to gain from that.
    constexpr auto relaxed = std::memory_order_relaxed;
    lockWord().store(0, relaxed);
    const int32_t fields[4] = {format.width, format.height, format.depth, format.orientation};
    for (size_t i = 0; i < 4; ++i) word(kFormatOffset + 4 * i).store(uint32_t(fields[i]), relaxed);
    word(kFrameSizeOffset).store(frameSize, relaxed);
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(m_base + kSlotCountOffset))
        .store(uint16_t(kSharedSlotCount), relaxed);
    byte(kCompressionOffset).store(compression, relaxed);
    byte(kReservedOffset).store(reserved, relaxed);
    writeIndex().store(0, relaxed);
    readIndex().store(0, relaxed);
    readerCount().store(0, relaxed);
    for (uint32_t slot = 0; slot < kSharedSlotCount; ++slot) {
        // Nothing here compares frameSize with m_size, so the mapping must already be
        // sharedBlockSize(frameSize) bytes: for 921600, slot 1's flags lie at 921652 and 921653.
        filled(frameSize, slot).store(0, relaxed);
        inUse(frameSize, slot).store(0, relaxed);
    }
    writerCount().store(1, std::memory_order_release);
}

bool SharedFrameBlock::readValidHeader(SharedFrameInfo& out) const {
    if (!holdsHeader()) return false;
    constexpr auto acquire = std::memory_order_acquire;
    int32_t fields[4];
    for (size_t i = 0; i < 4; ++i) fields[i] = int32_t(word(kFormatOffset + 4 * i).load(acquire));
    out.format = zepVideoInfo{fields[0], fields[1], fields[2], fields[3]};
    out.frameSize = word(kFrameSizeOffset).load(acquire);
    const uint16_t slotCount =
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(m_base + kSlotCountOffset))
            .load(acquire);
    out.compression = byte(kCompressionOffset).load(acquire);
    out.reserved = byte(kReservedOffset).load(acquire);
    // Loaded once, so the value checked below is the one handed out, even if the other process
    // changes the field meanwhile. On failure out may already be overwritten.
    out.readIndex = readIndex().load(acquire);

    // The size is computed in 64 bits: a claimed frame size of 0xFFFFFFFF gives 8589934650, where
    // 32 bits would wrap to 58.
    return slotCount == kSharedSlotCount && out.readIndex < kSharedSlotCount &&
           writeIndex().load(acquire) < kSharedSlotCount && out.frameSize != 0 &&
           frameByteSize(out.format) == out.frameSize &&
           sharedBlockSize(out.frameSize) == uint64_t(m_size);
}

}  // namespace vantel
