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
    // Sleeps on the word of the slot to be read next until the sender wakes
    // it (or the timeout, for a sender that does not wake).
    bool awaitNewFrame(uint32_t timeoutMs) override;

protected:
    // Block 0 is a block like any other (Tamber's default "Port:").
    bool takesPortZero() const override { return true; }
    uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) override;
    void unlockFrame() override;
    bool isFrameIntact() const override;
    // The held slot stays in use, the read index moves on to the other one.
    zepHeldFrame* keepFrame() override;

private:
    bool attach();
    void detach();
    // The attached block's sender is still there (m_block is set).
    bool isSenderAttached() const;
    // Attached to a block whose sender is still there (detaches otherwise).
    bool attachToLivingSender();
    // The block was shrunk under the mapping: let go of it (true).
    bool dropIfFaulted();
    // The slot at the read index is empty and the other one holds a frame
    // the sender wrote while this slot was held (and did not hand over):
    // that one is the next frame.
    bool isOtherSlotNext(const SharedFrameBlock& block, uint32_t readIndex) const;
    // Lets go of the block when its sender or the reader count went away.
    void detachIfDeparted(const SharedFrameBlock& block);

    // Shared with the frames kept out of it, whose memory it maps.
    std::shared_ptr<SharedMemoryBlock> m_block;
    uint32_t m_frameSize = 0;  // checked against the mapping when attaching
    int m_heldSlot = -1;       // slot whose data the caller reads, or -1
};

}  // namespace vantel
