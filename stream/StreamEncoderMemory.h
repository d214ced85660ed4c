#pragma once
// Sender of the shared-memory transport: writes every frame into the free
// slot of the block "ZEP_MEM_DATA_<port>" and hands it over whenever the
// receiver is not reading. It never waits for a receiver. The block is made
// at the first frame and again only when the port or the format changes.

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

private:
    bool attach(uint32_t size);
    // Writes the frame into the block and hands it over (attached).
    void writeFrame(const FrameWriter& write, uint32_t size);
    void detach();
    // Forgets receivers that died: their count and the slot one may have held.
    void releaseDeadReceivers(const SharedFrameBlock& block, uint32_t frameSize);

    std::unique_ptr<SharedMemoryBlock> m_block;
    uint16_t m_attachedPort = 0;
    uint32_t m_frameSize = 0;
};

}  // namespace vantel
