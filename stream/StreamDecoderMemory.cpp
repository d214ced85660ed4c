#include "StreamDecoderMemory.h"

namespace vantel {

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
    m_block = std::move(block);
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
    const bool filled = block.filled(m_frameSize, r).load(std::memory_order_acquire) != 0;
    return !dropIfFaulted() && filled;
}

bool StreamDecoderMemory::waitForNewFrame(uint32_t) { return hasNewFrame(); }

uint8_t* StreamDecoderMemory::lockFrame(uint32_t, uint32_t& size) {
    size = 0;
    if (!attachToLivingSender()) return nullptr;
    if (!m_block->lock()) return nullptr;
    const SharedFrameBlock block = m_block->view();
    SharedFrameInfo info;
    if (!block.readValidHeader(info) || info.frameSize != m_frameSize ||
        !block.filled(m_frameSize, info.readIndex).load(std::memory_order_acquire)) {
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
    if (dropIfFaulted()) return;
    if (block.writerCount().load(std::memory_order_acquire) == 0 ||
        block.readerCount().load(std::memory_order_acquire) == 0)
        detach();
}

}  // namespace vantel
