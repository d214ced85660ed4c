/*
 * Runs the reader's side of a network decoder: each poll first opens or reopens the transport if
 * needed and performs a requested retry, then looks at the flag that says a frame waits. Opening,
 * closing, retrying and releasing hold the gate's mutex; the flag is read without it.
 */
#include "NetworkDecoder.h"

namespace vantel {

NetworkDecoder::NetworkDecoder(const zepVideoInfo& outFormat) : StreamDecoder(outFormat) {}

void NetworkDecoder::shutDown() {
    std::lock_guard lock(m_gate->mutex());
    closeAllLocked();
}

bool NetworkDecoder::open() {
    if (!isAddressSet()) return false;
    std::lock_guard lock(m_gate->mutex());
    if (takeAddressChanged()) closeAllLocked();
    if (m_open) return true;
    try {
        m_open = true;
        openLocked(port());
    } catch (...) {
        // Port in use or no socket: closed again, the next poll retries.
        closeAllLocked();
    }
    // The poll that opens reports no frame.
    return false;
}

void NetworkDecoder::closeAllLocked() {
    // Comes first, so handlers already armed are stale before the transport closes.
    m_gate->close();
    closeLocked();
    m_retryWanted = false;
    publish(false);
    m_open = false;
    m_boundPort = 0;
}

bool NetworkDecoder::prepareForPoll() {
    if (needsOpen() && !open()) return false;
    if (m_retryWanted.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_gate->mutex());
        // Cleared before retryLocked(), so a new request made during the retry survives for the
        // next poll.
        if (m_retryWanted.exchange(false) && m_open) retryLocked();
    }
    return true;
}

bool NetworkDecoder::hasNewFrame() {
    return prepareForPoll() && m_complete.load(std::memory_order_acquire);
}

bool NetworkDecoder::waitForNewFrame(uint32_t) { return hasNewFrame(); }

uint8_t* NetworkDecoder::lockFrame(uint32_t, uint32_t& size) {
    size = 0;
    if (!prepareForPoll()) return nullptr;
    if (!m_complete.load(std::memory_order_acquire)) return nullptr;
    m_held = true;
    return waitingFrame(size);
}

void NetworkDecoder::unlockFrame() {
    std::lock_guard lock(m_gate->mutex());
    m_held = false;
    // A close while the frame was held has published false, leaving nothing to release.
    if (m_complete.load(std::memory_order_acquire)) releaseLocked();
}

}  // namespace vantel
