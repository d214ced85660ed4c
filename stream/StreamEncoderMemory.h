#pragma once
// Sender of the shared-memory transport: writes every frame into the free
// slot of the block "ZEP_MEM_DATA_<port>" and hands it over whenever the
// receiver is not reading. It never waits for a receiver. The block is made
// at the first frame and again only when the port or the format changes.

#include <atomic>
#include <cstdint>
#include <memory>

#include "SharedMemoryBlock.h"
#include "StreamEncoder.h"

namespace vantel {

class StreamEncoderMemory final : public StreamEncoder {
public:
    explicit StreamEncoderMemory(const zepVideoInfo& srcFormat);
    ~StreamEncoderMemory() override;

protected:
    void sendFrame(const uint8_t* data, uint32_t size) override;
    // Straight into the free slot of the block.
    void sendWrittenFrame(const FrameWriter& write, uint32_t size) override;
    // Sleeps on the word of the slot handed over until a living receiver
    // marks it in use (and wakes this sender), in steps of a millisecond so
    // that a receiver that does not wake is seen too.
    void waitForTaken(uint32_t timeoutMs) override;
    // The free slot, lent until the caller deletes it; one at a time.
    zepSendSlot* lendSlot(uint32_t size, uint8_t*& frame) override;
    bool commitLentSlot(zepSendSlot* slot) override;

private:
    bool attach(uint32_t size);
    // Writes the frame into the block and hands it over (attached).
    void writeFrame(const FrameWriter& write, uint32_t size);
    // Under the lock: the slot to write next (neither in use nor lent),
    // marked empty so that no receiver takes it while it is written; -1
    // when there is none.
    int takeFreeSlot(uint32_t size);
    // Marks the written slot filled and hands it over when the receiver is
    // not reading, then wakes the receiver.
    void handOver(uint32_t slot, uint32_t size);
    void detach();
    // Forgets receivers that died: their count and the slot one may have held.
    void releaseDeadReceivers(const SharedFrameBlock& block, uint32_t frameSize);

    // Shared with the slot lent out, which keeps the mapping.
    std::shared_ptr<SharedMemoryBlock> m_block;
    // The slot of m_block lent out, or -1; the lent slot clears it when
    // deleted, on whatever thread.
    std::shared_ptr<std::atomic<int>> m_lent;
    uint16_t m_attachedPort = 0;
    uint32_t m_frameSize = 0;
};

}  // namespace vantel
