#pragma once
// The named shared block of the memory transport, "ZEP_MEM_DATA_<port>": a
// header followed by two frame slots. All integers little-endian, offsets in
// bytes from the start of the block; the block is exactly 2 x frame size + 60
// bytes.
//
//   offset          size            field
//        0             4            lock: 0 free, 1 held (compare-and-swap word)
//        4            16            format: width, height, depth, orientation
//       20             4            frame size: bytes of frame data per slot
//       24             2            slot count: always 2
//       26             1            compression: low byte of the sender's value
//       27             1            reserved: 0
//       28             4            write index: slot the sender fills next
//       32             4            read index: slot the receiver reads next
//       36             4            writer count: 1 while the sender is attached
//       40             4            reader count: receivers attached
//       44    frame size + 8        slot 0
//  52 + frame size  frame size + 8  slot 1
//
// Slot i starts at 44 + i x (frame size + 8):
//        0             1            filled: holds a frame not yet released
//        1             1            in use: the receiver holds its data
//        2             2            unused
//        4    frame size            data: one frame in the header's format
//  4 + frame size      4            unused
//
// The lock guards indices, counts and slot flags. The sender copies a frame
// into a slot that it has marked not filled under the lock (so no receiver
// takes it meanwhile), then marks it filled and hands it over under the lock.
// The receiver reads slot data outside the lock, between setting and clearing
// "in use"; the sender never writes a slot that is in use. The block is
// written by another process, so a receiver checks every value against the
// size of its mapping before using it.
//
// This class is a view on a mapped block: every field is accessed atomically
// at its fixed offset (the mapping is page-aligned and the word fields sit at
// multiples of 4).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vantel.h"

namespace vantel {

#pragma pack(push, 1)
struct SharedFrameHeader {
    uint32_t lock;
    zepVideoInfo format;
    uint32_t frameSize;
    uint16_t slotCount;
    uint8_t compression;
    uint8_t reserved;
    uint32_t writeIndex;
    uint32_t readIndex;
    uint32_t writerCount;
    uint32_t readerCount;
};
struct SharedFrameSlot {
    uint8_t filled;
    uint8_t inUse;
    uint16_t unused;
    // followed by frame size bytes of data and 4 unused bytes
};
#pragma pack(pop)

static_assert(sizeof(zepVideoInfo) == 16);
static_assert(sizeof(SharedFrameHeader) == 44);
static_assert(offsetof(SharedFrameHeader, lock) == 0);
static_assert(offsetof(SharedFrameHeader, format) == 4);
static_assert(offsetof(SharedFrameHeader, frameSize) == 20);
static_assert(offsetof(SharedFrameHeader, slotCount) == 24);
static_assert(offsetof(SharedFrameHeader, compression) == 26);
static_assert(offsetof(SharedFrameHeader, reserved) == 27);
static_assert(offsetof(SharedFrameHeader, writeIndex) == 28);
static_assert(offsetof(SharedFrameHeader, readIndex) == 32);
static_assert(offsetof(SharedFrameHeader, writerCount) == 36);
static_assert(offsetof(SharedFrameHeader, readerCount) == 40);
static_assert(sizeof(SharedFrameSlot) == 4);
static_assert(offsetof(SharedFrameSlot, filled) == 0);
static_assert(offsetof(SharedFrameSlot, inUse) == 1);

// The block's name for a port number: "ZEP_MEM_DATA_<port>".
inline std::string sharedBlockName(uint16_t port) { return "ZEP_MEM_DATA_" + std::to_string(port); }

inline constexpr uint32_t kSharedSlotCount = 2;
inline constexpr uint64_t kSlotOverhead = sizeof(SharedFrameSlot) + 4;  // 8

constexpr uint64_t sharedBlockSize(uint32_t frameSize) {
    return sizeof(SharedFrameHeader) + kSharedSlotCount * (uint64_t(frameSize) + kSlotOverhead);
}
constexpr uint64_t sharedSlotOffset(uint32_t frameSize, uint32_t slot) {
    return sizeof(SharedFrameHeader) + slot * (uint64_t(frameSize) + kSlotOverhead);
}
static_assert(sharedBlockSize(921600) == 1843260);
static_assert(sharedSlotOffset(921600, 1) == 921652);

// What a receiver may rely on once the header agreed with the mapping.
struct SharedFrameInfo {
    zepVideoInfo format;
    uint32_t frameSize;
    uint8_t compression;
    uint8_t reserved;
    uint32_t readIndex;  // 0 or 1
};

class SharedFrameBlock {
public:
    SharedFrameBlock(uint8_t* base, size_t size) : m_base(base), m_size(size) {}

    size_t size() const { return m_size; }
    bool holdsHeader() const { return m_base != nullptr && m_size >= sizeof(SharedFrameHeader); }

    // Sender: writes a fresh header (writer count 1 last, so a receiver that
    // sees it sees the rest) and empties both slots.
    void initialise(const zepVideoInfo& format, uint32_t frameSize, uint8_t compression,
                    uint8_t reserved);

    // Receiver: reads the header and checks it against the mapping: slot
    // count 2, indices 0 or 1, a known pixel format whose byte size is the
    // frame size, and a block of exactly 2 x frame size + 60 bytes.
    bool readValidHeader(SharedFrameInfo& out) const;

    std::atomic_ref<uint32_t> lockWord() const { return word(offsetof(SharedFrameHeader, lock)); }
    std::atomic_ref<uint32_t> writeIndex() const {
        return word(offsetof(SharedFrameHeader, writeIndex));
    }
    std::atomic_ref<uint32_t> readIndex() const {
        return word(offsetof(SharedFrameHeader, readIndex));
    }
    std::atomic_ref<uint32_t> writerCount() const {
        return word(offsetof(SharedFrameHeader, writerCount));
    }
    std::atomic_ref<uint32_t> readerCount() const {
        return word(offsetof(SharedFrameHeader, readerCount));
    }
    uint32_t frameSizeField() const {
        return word(offsetof(SharedFrameHeader, frameSize)).load(std::memory_order_relaxed);
    }

    // Slot access for a frame size that has been checked against the
    // mapping (slot < 2).
    std::atomic_ref<uint8_t> filled(uint32_t frameSize, uint32_t slot) const {
        return byte(sharedSlotOffset(frameSize, slot) + offsetof(SharedFrameSlot, filled));
    }
    std::atomic_ref<uint8_t> inUse(uint32_t frameSize, uint32_t slot) const {
        return byte(sharedSlotOffset(frameSize, slot) + offsetof(SharedFrameSlot, inUse));
    }
    // The aligned 32-bit word that holds the slot's filled flag: what a
    // receiver sleeps on (a futex) and the sender wakes after filling the
    // slot. Aligned down when the frame size leaves the slot unaligned; the
    // bytes it then shares belong to the unused tail of slot 0.
    uint32_t* slotWord(uint32_t frameSize, uint32_t slot) const {
        const uint64_t offset = sharedSlotOffset(frameSize, slot) & ~uint64_t(3);
        return reinterpret_cast<uint32_t*>(m_base + offset);
    }
    uint8_t* slotData(uint32_t frameSize, uint32_t slot) const {
        return m_base + sharedSlotOffset(frameSize, slot) + sizeof(SharedFrameSlot);
    }

private:
    std::atomic_ref<uint32_t> word(size_t offset) const {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_base + offset));
    }
    std::atomic_ref<uint8_t> byte(uint64_t offset) const {
        return std::atomic_ref<uint8_t>(m_base[offset]);
    }

    uint8_t* m_base;
    size_t m_size;
};

}  // namespace vantel
