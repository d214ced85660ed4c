#include "StreamDecoderMemory.h"

#include <thread>

namespace vantel {

namespace {

// A slot kept out of the decoder: in use until deleted, then given back and
// the receiver sleeping on it woken (the slot may be the next to read).
class KeptSlot final : public zepHeldFrame {
public:
    KeptSlot(std::shared_ptr<SharedMemoryBlock> block, uint32_t frameSize, uint32_t slot)
        : m_block(std::move(block)), m_frameSize(frameSize), m_slot(slot) {}
    ~KeptSlot() override {
        if (!m_armed) return;
        const SharedFrameBlock block = m_block->view();
        block.inUse(m_frameSize, m_slot).store(0, std::memory_order_release);
        SharedMemoryBlock::wakeWord(block.slotWord(m_frameSize, m_slot));
    }
    void arm() { m_armed = true; }

private:
    std::shared_ptr<SharedMemoryBlock> m_block;
    uint32_t m_frameSize;
    uint32_t m_slot;
    bool m_armed = false;
};

}  // namespace

StreamDecoderMemory::StreamDecoderMemory(const zepVideoInfo& outFormat)
    : StreamDecoder(outFormat) {}

StreamDecoderMemory::~StreamDecoderMemory() { detach(); }

bool StreamDecoderMemory::attach() {
    if (!isAddressSet()) return false;
    if (takeAddressChanged()) detach();
    if (m_block) return true;

    auto block = SharedMemoryBlock::open(sharedBlockName(port()));
    if (!block) return false;
    SharedFrameInfo info;
    if (!block->isSenderAlive() || !block->view().readValidHeader(info) ||
        block->view().writerCount().load(std::memory_order_acquire) == 0)
        return false;
    // Counted also when the lock is stuck elsewhere (the count is updated
    // atomically), so that this receiver stays attached and later waits on
    // the stuck lock are single tries.
    const bool locked = block->lock();
    block->view().readerCount().fetch_add(1, std::memory_order_acq_rel);
    if (locked) block->unlock();
    if (block->faulted()) return false;  // shrunk meanwhile
    m_block = std::shared_ptr<SharedMemoryBlock>(std::move(block));
    m_frameSize = info.frameSize;
    m_heldSlot = -1;
    return true;
}

void StreamDecoderMemory::detach() {
    if (!m_block) return;
    const SharedFrameBlock block = m_block->view();
    const bool locked = m_block->lock();
    // A slot still held (deleted or moved on while reading) is given back, so
    // the sender can use it again.
    if (m_heldSlot >= 0) block.inUse(m_frameSize, uint32_t(m_heldSlot)).store(0);
    m_heldSlot = -1;
    auto readers = block.readerCount();
    uint32_t n = readers.load(std::memory_order_relaxed);
    while (n > 0 && !readers.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
    if (locked) m_block->unlock();
    m_block.reset();
}

bool StreamDecoderMemory::isSenderAttached() const {
    const SharedFrameBlock block = m_block->view();
    return block.writerCount().load(std::memory_order_acquire) != 0 &&
           block.readerCount().load(std::memory_order_acquire) != 0 && m_block->isSenderAlive();
}

bool StreamDecoderMemory::dropIfFaulted() {
    if (!m_block || !m_block->faulted()) return false;
    detach();
    return true;
}

bool StreamDecoderMemory::attachToLivingSender() {
    dropIfFaulted();
    if (!attach()) return false;
    if (!isSenderAttached()) {
        detach();
        return false;
    }
    return true;
}

bool StreamDecoderMemory::hasNewFrame() {
    // The caller may still read the held frame inside the block: a port
    // change or a sender that left waits until it is given back (unlockFrame
    // lets go of a sender that left, the next poll follows the port).
    if (m_heldSlot >= 0 && (hasAddressChanged() || !isSenderAttached())) return false;
    if (!attachToLivingSender()) return false;
    const SharedFrameBlock block = m_block->view();
    const uint32_t r = block.readIndex().load(std::memory_order_acquire);
    if (r > 1 || block.frameSizeField() != m_frameSize) return false;
    const bool filled = block.filled(m_frameSize, r).load(std::memory_order_acquire) != 0 ||
                        isOtherSlotNext(block, r);
    return !dropIfFaulted() && filled;
}

bool StreamDecoderMemory::isOtherSlotNext(const SharedFrameBlock& block, uint32_t readIndex) const {
    return m_heldSlot < 0 &&
           !block.filled(m_frameSize, readIndex).load(std::memory_order_acquire) &&
           block.filled(m_frameSize, readIndex ^ 1u).load(std::memory_order_acquire) &&
           !block.inUse(m_frameSize, readIndex ^ 1u).load(std::memory_order_acquire);
}

bool StreamDecoderMemory::waitForNewFrame(uint32_t) { return hasNewFrame(); }

bool StreamDecoderMemory::awaitNewFrame(uint32_t timeoutMs) {
    if (hasNewFrame()) return true;
    if (timeoutMs == 0) return false;
    const std::chrono::milliseconds timeout(timeoutMs);
    if (!m_block || m_heldSlot >= 0) {
        // Nothing to sleep on yet (no sender, or the caller still reads).
        std::this_thread::sleep_for(timeout);
        return hasNewFrame();
    }
    const SharedFrameBlock block = m_block->view();
    const uint32_t r = block.readIndex().load(std::memory_order_acquire) & 1u;
    uint32_t* word = block.slotWord(m_frameSize, r);
    const uint32_t seen = std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
    // Filled after the first look but before the word was read: the word
    // already holds the filled flag, so the check below sees it.
    if (hasNewFrame()) return true;
    // A slot filled after the word was read changed it: no sleep at all.
    SharedMemoryBlock::waitOnWord(word, seen, timeout);
    return hasNewFrame();
}

uint8_t* StreamDecoderMemory::lockFrame(uint32_t, uint32_t& size) {
    size = 0;
    if (!attachToLivingSender()) return nullptr;
    if (!m_block->lock()) return nullptr;
    const SharedFrameBlock block = m_block->view();
    SharedFrameInfo info;
    if (!block.readValidHeader(info) || info.frameSize != m_frameSize) {
        m_block->unlock();
        return nullptr;
    }
    if (isOtherSlotNext(block, info.readIndex)) {
        info.readIndex ^= 1u;
        block.readIndex().store(info.readIndex, std::memory_order_release);
    }
    if (!block.filled(m_frameSize, info.readIndex).load(std::memory_order_acquire)) {
        m_block->unlock();
        return nullptr;
    }
    if (needsRecvFormat(info.format, info.compression, info.reserved))
        setRecvFormat(info.format, info.compression, info.reserved);
    if (!isFormatKnown()) {
        m_block->unlock();
        return nullptr;
    }
    block.inUse(m_frameSize, info.readIndex).store(1, std::memory_order_release);
    m_heldSlot = int(info.readIndex);
    m_block->unlock();
    // A sender that waits for its frame to be taken sleeps on this word.
    SharedMemoryBlock::wakeWord(block.slotWord(m_frameSize, info.readIndex));
    // A block shrunk under the mapping would hand out zeros (or fault in the
    // caller's hands): no frame, and the block is given up.
    if (!m_block->isWhole()) {
        detach();
        return nullptr;
    }
    size = m_frameSize;
    return block.slotData(m_frameSize, info.readIndex);
}

bool StreamDecoderMemory::isFrameIntact() const { return m_block && !m_block->faulted(); }

void StreamDecoderMemory::unlockFrame() {
    if (!m_block || m_heldSlot < 0) return;
    const SharedFrameBlock block = m_block->view();
    const uint32_t held = uint32_t(m_heldSlot);
    m_heldSlot = -1;
    if (m_block->lock()) {
        block.filled(m_frameSize, held).store(0, std::memory_order_relaxed);
        block.inUse(m_frameSize, held).store(0, std::memory_order_release);
        block.readIndex().store((held + 1) % kSharedSlotCount, std::memory_order_release);
        m_block->unlock();
    } else {
        // The lock is stuck elsewhere: at least give the slot back.
        block.inUse(m_frameSize, held).store(0, std::memory_order_release);
    }
    advanceFrameNumber();
    detachIfDeparted(block);
}

void StreamDecoderMemory::detachIfDeparted(const SharedFrameBlock& block) {
    if (dropIfFaulted()) return;
    if (block.writerCount().load(std::memory_order_acquire) == 0 ||
        block.readerCount().load(std::memory_order_acquire) == 0)
        detach();
}

zepHeldFrame* StreamDecoderMemory::keepFrame() {
    if (!m_block || m_heldSlot < 0) return nullptr;
    const SharedFrameBlock block = m_block->view();
    const uint32_t held = uint32_t(m_heldSlot);
    auto kept = std::make_unique<KeptSlot>(m_block, m_frameSize, held);
    if (!m_block->lock()) return nullptr;  // stays locked: the caller copies it
    // Released as far as the reading goes (not filled, the read index past
    // it), still in use: the sender fills the other slot meanwhile.
    block.filled(m_frameSize, held).store(0, std::memory_order_relaxed);
    block.readIndex().store(held ^ 1u, std::memory_order_release);
    m_block->unlock();
    kept->arm();
    m_heldSlot = -1;
    advanceFrameNumber();
    detachIfDeparted(block);
    return kept.release();
}

}  // namespace vantel
