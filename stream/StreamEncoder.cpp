/*
 * Takes source frames from a caller, converts them when the destination format differs, and passes
 * the bytes to the transport through sendFrame or a lent slot. Setters record the address and
 * format and raise change flags, which takeChangeFlags reports once and clears. Public calls take
 * m_mutex, so a format change cannot swap the converter or buffers in the middle of a frame.
 * Exceptions thrown while sending end here, at the cost of that frame.
 */
#include "StreamEncoder.h"

#include "VideoInfo.h"

namespace vantel {

StreamEncoder::StreamEncoder(const zepVideoInfo& srcFormat)
    : m_srcFormat(srcFormat), m_destFormat(srcFormat), m_srcFrameSize(frameByteSize(srcFormat)) {
    // The state setDestFormat(srcFormat, none) gives on a fresh encoder.
    m_flags = kFormatReady | kFormatChanged;
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::setDestAddress(const char* host, uint16_t port) {
    // A null host is stored as an empty string.
    const std::string text = host ? host : "";
    std::lock_guard lock(m_mutex);
    // Setting the same address again raises no flag, so takeChangeFlags does not report a change.
    if (text == m_host && port == m_port) return;
    m_host = text;
    m_port = port;
    m_flags |= kAddressChanged;
}

void StreamEncoder::setDestFormat(const zepVideoInfo& format, uint32_t compression) {
    std::lock_guard lock(m_mutex);
    if (sameFormat(format, m_destFormat) && compression == m_compression) return;
    m_converter.reset();
    // Cleared before the converter is built, so a throwing constructor leaves the encoder not
    // ready.
    m_flags &= uint8_t(~kFormatReady);
    m_sendBuffer.clear();
    m_sendBuffer.shrink_to_fit();
    m_writeBuffer.clear();
    m_writeBuffer.shrink_to_fit();
    m_destFormat = format;
    m_compression = compression;

    bool needConverter = !sameFormat(m_srcFormat, m_destFormat);
    // A 16-bit frame sent with compression travels as 24-bit.
    if (!needConverter && m_srcFormat.depth == kDepth16 && compression != ZEP_COMPRESSION_NONE) {
        // Stored in m_destFormat so that sendSource sizes the output for 24-bit pixels, not for
        // the 16-bit depth requested.
        m_destFormat.depth = kDepth24;
        needConverter = true;
    }
    if (!needConverter) {
        m_flags |= kFormatReady;
    } else {
        try {
            m_converter = std::make_unique<ffFrameConverter>(m_srcFormat, m_destFormat);
            m_flags |= kFormatReady;
        } catch (...) {
            // Not ready: frames are dropped until the next format change.
        }
    }
    m_flags |= kFormatChanged;
}

void StreamEncoder::encode(const void* data) {
    std::lock_guard lock(m_mutex);
    if (!isFormatReady() || data == nullptr) return;
    try {
        sendSource(static_cast<const uint8_t*>(data));
    } catch (...) {
        // The frame is dropped; the next one tries again.
    }
}

// The wait runs under m_mutex, so encode and the setters on other threads can block until it ends.
void StreamEncoder::awaitTaken(uint32_t timeoutMs) {
    std::lock_guard lock(m_mutex);
    waitForTaken(timeoutMs);
}

void StreamEncoder::encodeWith(const FrameWriter& write) {
    std::lock_guard lock(m_mutex);
    // A format without pixels (unknown depth, no width) sends nothing.
    if (!isFormatReady() || m_srcFrameSize == 0) return;
    try {
        // Without conversion the writer fills the outgoing frame directly; otherwise its source
        // pixels need m_writeBuffer as a stop before the converter.
        if (!m_converter) {
            sendWrittenFrame(write, m_srcFrameSize);
            return;
        }
        m_writeBuffer.resize(m_srcFrameSize);
        write(m_writeBuffer.data());
        sendSource(m_writeBuffer.data());
    } catch (...) {
        // The frame is dropped; the next one tries again.
    }
}

zepSendSlot* StreamEncoder::acquireSlot(uint8_t*& frame) {
    frame = nullptr;
    std::lock_guard lock(m_mutex);
    // The caller fills a slot with source-format pixels, which go out unconverted, so none is lent
    // while a converter is set.
    if (!isFormatReady() || m_srcFrameSize == 0 || m_converter) return nullptr;
    try {
        zepSendSlot* slot = lendSlot(m_srcFrameSize, frame);
        if (slot == nullptr) frame = nullptr;
        return slot;
    } catch (...) {
        frame = nullptr;
        return nullptr;
    }
}

// The mutex is free between acquireSlot and this call, so the format or address may have changed
// while the slot was being filled.
bool StreamEncoder::commitSlot(zepSendSlot* slot) {
    std::lock_guard lock(m_mutex);
    try {
        return commitLentSlot(slot);
    } catch (...) {
        return false;
    }
}

void StreamEncoder::sendSource(const uint8_t* bytes) {
    if (!m_converter) {
        // A format without pixels (unknown depth, no width) sends nothing.
        if (m_srcFrameSize != 0) sendFrame(bytes, m_srcFrameSize);
        return;
    }
    const uint32_t size = frameByteSize(m_destFormat);
    if (size == 0) return;
    // Converted straight into the memory the transport sends from.
    auto convert = [&](uint8_t* into) { m_converter->convert(bytes, into); };
    sendWrittenFrame(FrameWriter::of(convert), size);
}

void StreamEncoder::sendWrittenFrame(const FrameWriter& write, uint32_t size) {
    // At an unchanged size this reuses the previous frame's allocation.
    m_sendBuffer.resize(size);
    write(m_sendBuffer.data());
    sendFrame(m_sendBuffer.data(), size);
}

bool StreamEncoder::sendError(std::string& why) {
    std::lock_guard lock(m_mutex);
    why = m_sendError;
    return !m_sendError.empty();
}

// Takes no lock itself: the caller must hold m_mutex, which guards m_flags. After construction the
// first call returns true, because kFormatChanged starts set; a second returns false unless a
// setter changed something between.
bool StreamEncoder::takeChangeFlags() {
    const bool changed = (m_flags & (kAddressChanged | kFormatChanged)) != 0;
    m_flags &= uint8_t(~(kAddressChanged | kFormatChanged));
    return changed;
}

}  // namespace vantel
