#include "StreamEncoderMemory.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vantel {

namespace {

// A slot lent to the caller: it keeps the block mapped, and the sender
// writes no frame into it, until deleted.
class LentSendSlot final : public zepSendSlot {
public:
    LentSendSlot(std::shared_ptr<SharedMemoryBlock> block, std::shared_ptr<std::atomic<int>> lent,
                 uint32_t slot)
        : m_block(std::move(block)), m_lent(std::move(lent)), m_slot(slot) {}
    ~LentSendSlot() override {
        int expected = int(m_slot);
        m_lent->compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    }
    // The first commit on the block it came from sends; any other drops.
    bool takeCommit(const std::shared_ptr<SharedMemoryBlock>& current) {
        if (m_committed || current != m_block) return false;
        m_committed = true;
        return true;
    }
    uint32_t slot() const { return m_slot; }

private:
    std::shared_ptr<SharedMemoryBlock> m_block;
    std::shared_ptr<std::atomic<int>> m_lent;
    uint32_t m_slot;
    bool m_committed = false;
};

}  // namespace

StreamEncoderMemory::StreamEncoderMemory(const zepVideoInfo& srcFormat)
    : StreamEncoder(srcFormat) {}

StreamEncoderMemory::~StreamEncoderMemory() { detach(); }

bool StreamEncoderMemory::attach(uint32_t size) {
    if (m_block && m_attachedPort == port() && m_frameSize == size) return true;
    detach();
    m_attachedPort = port();
    const std::string name = sharedBlockName(m_attachedPort);
    std::string why;
    m_block = SharedMemoryBlock::create(name, size_t(sharedBlockSize(size)), &why);
    m_lent = std::make_shared<std::atomic<int>>(-1);
    if (!m_block) {
        setSendError("block " + name + ": " + why);
        return false;
    }
    m_frameSize = size;
    m_block->view().initialise(destFormat(), size, uint8_t(compression() & 0xFFu), reserved());
    if (m_block->faulted()) {
        detach();
        setSendError("block " + name + " was cut short by another program");
        return false;
    }
    setSendError({});
    return true;
}

void StreamEncoderMemory::detach() {
    if (!m_block) return;
    const bool locked = m_block->lock();
    auto writers = m_block->view().writerCount();
    // Lowered also when the lock could not be had: a stuck receiver must
    // still learn that this sender left.
    uint32_t n = writers.load(std::memory_order_relaxed);
    while (n > 0 && !writers.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
    if (locked) m_block->unlock();
    // A slot still lent keeps the mapping, not the name.
    m_block->leave();
    m_block.reset();
}

void StreamEncoderMemory::releaseDeadReceivers(const SharedFrameBlock& block, uint32_t frameSize) {
    const bool anyInUse = block.inUse(frameSize, 0).load(std::memory_order_relaxed) != 0 ||
                          block.inUse(frameSize, 1).load(std::memory_order_relaxed) != 0;
    if (block.readerCount().load(std::memory_order_relaxed) == 0 && !anyInUse) return;
    if (m_block->areReceiversAlive()) return;
    block.readerCount().store(0, std::memory_order_relaxed);
    block.inUse(frameSize, 0).store(0, std::memory_order_relaxed);
    block.inUse(frameSize, 1).store(0, std::memory_order_relaxed);
}

void StreamEncoderMemory::sendFrame(const uint8_t* data, uint32_t size) {
    auto copy = [&](uint8_t* slot) { std::memcpy(slot, data, size); };
    sendWrittenFrame(FrameWriter::of(copy), size);
}

void StreamEncoderMemory::sendWrittenFrame(const FrameWriter& write, uint32_t size) {
    if (takeChangeFlags()) detach();
    if (!attach(size)) return;
    writeFrame(write, size);
    // A peer shrank the block under the mapping: this frame is lost (no
    // receiver takes a frame from a shrunk block), and the next one goes
    // into a new block.
    if (m_block && !m_block->isWhole()) detach();
}

void StreamEncoderMemory::waitForTaken(uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_block && !m_block->faulted()) {
        const SharedFrameBlock block = m_block->view();
        const uint32_t r = block.readIndex().load(std::memory_order_acquire) & 1u;
        uint32_t* word = block.slotWord(m_frameSize, r);
        const uint32_t seen = std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
        // Handed over and not taken yet, by a receiver that is there.
        const bool waiting = block.filled(m_frameSize, r).load(std::memory_order_acquire) &&
                             !block.inUse(m_frameSize, r).load(std::memory_order_acquire);
        if (!waiting || block.readerCount().load(std::memory_order_acquire) == 0 ||
            !m_block->areReceiversAlive())
            return;
        const auto now = Clock::now();
        if (now >= deadline) return;
        const auto step = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(1));
        SharedMemoryBlock::waitOnWord(word, seen,
                                      std::chrono::duration_cast<std::chrono::microseconds>(step));
    }
}

void StreamEncoderMemory::writeFrame(const FrameWriter& write, uint32_t size) {
    const int w = takeFreeSlot(size);
    if (w < 0) return;
    // The frame is written outside the lock: a receiver only takes filled
    // slots, so it can poll and give frames back meanwhile instead of
    // waiting on a sender that holds the lock for most of its time.
    write(m_block->view().slotData(size, uint32_t(w)));
    handOver(uint32_t(w), size);
}

int StreamEncoderMemory::takeFreeSlot(uint32_t size) {
    const SharedFrameBlock block = m_block->view();
    if (!m_block->lock()) return -1;  // a receiver is stuck holding it: drop
    releaseDeadReceivers(block, size);
    const int lent = m_lent->load(std::memory_order_acquire);
    const auto busy = [&](uint32_t slot) {
        return int(slot) == lent || block.inUse(size, slot).load(std::memory_order_acquire);
    };
    // Indices come from a block others write to: only their low bit is used.
    uint32_t w = block.writeIndex().load(std::memory_order_relaxed) & 1u;
    // Never write a slot in use or lent. When the write index points at the
    // slot the receiver holds, the other slot takes the frame.
    if (busy(w)) w ^= 1u;
    if (busy(w)) {
        m_block->unlock();  // both held (several receivers, a slot lent): drop
        return -1;
    }
    block.filled(size, w).store(0, std::memory_order_relaxed);
    m_block->unlock();
    return int(w);
}

void StreamEncoderMemory::handOver(uint32_t w, uint32_t size) {
    const SharedFrameBlock block = m_block->view();
    // Written into zero pages of our own, or into a block cut short: never
    // handed over.
    if (!m_block->isWhole()) return;

    if (!m_block->lock()) return;
    block.filled(size, w).store(1, std::memory_order_release);
    const uint32_t r = block.readIndex().load(std::memory_order_relaxed) & 1u;
    if (!block.inUse(size, r).load(std::memory_order_acquire)) {
        // Hand over. The other slot now holds an older frame than this one;
        // it is emptied so the receiver never steps back to it.
        block.readIndex().store(w, std::memory_order_release);
        block.writeIndex().store(w ^ 1u, std::memory_order_relaxed);
        if (!block.inUse(size, w ^ 1u).load(std::memory_order_acquire))
            block.filled(size, w ^ 1u).store(0, std::memory_order_relaxed);
    } else {
        // The receiver holds the read slot: the next frame replaces this one,
        // and the receiver moves on to it when it gives its slot back.
        block.writeIndex().store(w, std::memory_order_relaxed);
    }
    m_block->unlock();
    // The receiver sleeps on the word of the slot it reads next.
    SharedMemoryBlock::wakeWord(block.slotWord(size, w));
}

zepSendSlot* StreamEncoderMemory::lendSlot(uint32_t size, uint8_t*& frame) {
    if (takeChangeFlags()) detach();
    if (!attach(size) || m_lent->load(std::memory_order_acquire) >= 0) return nullptr;
    const int w = takeFreeSlot(size);
    if (w < 0) return nullptr;
    auto slot = std::make_unique<LentSendSlot>(m_block, m_lent, uint32_t(w));
    m_lent->store(w, std::memory_order_release);
    frame = m_block->view().slotData(size, uint32_t(w));
    return slot.release();
}

bool StreamEncoderMemory::commitLentSlot(zepSendSlot* slot) {
    auto* lent = dynamic_cast<LentSendSlot*>(slot);
    // A new port or format since the slot was lent: its frame is not in the
    // block that receivers are to read.
    if (takeChangeFlags()) detach();
    if (lent == nullptr || !m_block || !lent->takeCommit(m_block)) return false;
    handOver(lent->slot(), m_frameSize);
    if (!m_block->isWhole()) detach();
    return true;
}

}  // namespace vantel
