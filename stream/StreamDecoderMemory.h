#pragma once
// Receiver of the shared-memory transport: finds the block
// "ZEP_MEM_DATA_<port>", hands out the frame in the slot at the read index
// in place, and lets go of the block when its sender has left (or died) so
// that a new sender can take the name. Everything in the block is checked
// against the size of the mapping before it is used.

#include <cstdint>
#include <memory>

#include "SharedMemoryBlock.h"
#include "StreamDecoder.h"

namespace vantel {

class StreamDecoderMemory final : public StreamDecoder {
public:
    explicit StreamDecoderMemory(const zepVideoInfo& outFormat);
    ~StreamDecoderMemory() override;

    bool hasNewFrame() override;
    bool waitForNewFrame(uint32_t timeoutMs) override;

protected:
    // Block 0 is a block like any other (Tamber's default "Port:").
    bool takesPortZero() const override { return true; }
    uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) override;
    void unlockFrame() override;
    bool isFrameIntact() const override;

private:
    bool attach();
    void detach();
    // The attached block's sender is still there (m_block is set).
    bool isSenderAttached() const;
    // Attached to a block whose sender is still there (detaches otherwise).
    bool attachToLivingSender();
    // The block was shrunk under the mapping: let go of it (true).
    bool dropIfFaulted();

    std::unique_ptr<SharedMemoryBlock> m_block;
    uint32_t m_frameSize = 0;  // checked against the mapping when attaching
    int m_heldSlot = -1;       // slot whose data the caller reads, or -1
};

}  // namespace vantel
