/*
 * A state machine that cuts a TCP byte stream into frames. The caller repeats writePtr(), wanted()
 * and advance(); a complete prefix leads to a body that is stored or discarded, then back to the
 * next prefix. A finished frame moves to the waiting buffer, and release() frees that place and
 * resumes whatever was held up behind it.
 */
#include "TcpFrameReader.h"

#include <algorithm>
#include <utility>

namespace vantel {

namespace {
constexpr size_t kScratchBytes = 65536;
}

uint8_t* TcpFrameReader::writePtr() {
    switch (m_state) {
    case State::Header: return m_prefix.data() + m_got;
    case State::Body: return m_filling.data() + m_got;
    case State::Discard: return m_scratch.data();
    default: return nullptr;
    }
}

size_t TcpFrameReader::wanted() const {
    switch (m_state) {
    case State::Header: return m_prefix.size() - m_got;
    // Asks for no more than the memory held so far, which may be less than the whole frame.
    case State::Body: return std::min(m_filling.size(), m_filling.capacity()) - m_got;
    // Each read overwrites the scratch from its start; only m_got moves on. A frame of 100000
    // bytes takes at least two reads, 65536 and 34464.
    case State::Discard: return std::min(kScratchBytes, m_header.frameSize - m_got);
    default: return 0;
    }
}

TcpFrameReader::Event TcpFrameReader::advance(size_t n, FormatSink& sink) {
    if (n == 0) return m_state == State::Broken ? Event::Broken : Event::More;
    if (n > wanted()) {
        // The caller wrote past what was asked: nothing can be trusted.
        m_state = State::Broken;
        return Event::Broken;
    }
    m_got += n;
    switch (m_state) {
    case State::Header: return m_got == m_prefix.size() ? takeHeader(sink) : Event::More;
    case State::Body:
        if (m_got < m_filling.size()) {
            // Without more room wanted() would drop to 0 with the body unfinished, and the stream
            // would stall.
            if (m_got == m_filling.capacity()) m_filling.reserve(m_got + 1, m_got);
            return Event::More;
        }
        // Full makes wanted() 0, so the finished frame stays untouched until promote() sets the
        // state back to Header.
        m_state = State::Full;
        if (m_hasFrame) return Event::More;  // waits until release()
        promote();
        return Event::Waiting;
    case State::Discard:
        if (m_got < m_header.frameSize) return Event::More;
        m_state = State::Header;
        m_got = 0;
        return Event::Discarded;
    default: return Event::Broken;
    }
}

TcpFrameReader::Event TcpFrameReader::takeHeader(FormatSink& sink) {
    m_header = readPacketHeader(m_prefix.data());
    const bool zeroTrailer = std::all_of(m_prefix.begin() + kPacketHeaderSize, m_prefix.end(),
                                         [](uint8_t b) { return b == 0; });
    // Passing this also means frameSize is above 0; an empty body would never finish, since
    // advance(0) reports More.
    if (!zeroTrailer || !isAcceptableHeader(m_header, m_maxFrameBytes)) {
        m_state = State::Broken;
        return Event::Broken;
    }
    const bool newFormat = needsAdopting(sink);
    if (m_hasFrame && newFormat) {
        m_state = State::HeaderHeld;  // taken in release()
        return Event::More;
    }
    beginBody(sink, newFormat);
    return Event::More;
}

bool TcpFrameReader::needsAdopting(FormatSink& sink) const {
    return sink.formatNeedsAdopting(formatOfHeader(m_header), m_header.compression,
                                    m_header.reserved);
}

void TcpFrameReader::beginBody(FormatSink& sink, bool newFormat) {
    if (newFormat)
        sink.adoptFormat(formatOfHeader(m_header), m_header.compression, m_header.reserved);
    m_got = 0;
    if (sink.canStoreFrames()) {
        // Memory for the bytes that come, not for the size the header
        // claims: it grows as the body arrives.
        m_filling.begin(m_header.frameSize);
        m_filling.reserve(1, 0);
        m_state = State::Body;
    } else {
        m_scratch.resize(kScratchBytes);
        m_state = State::Discard;
    }
}

void TcpFrameReader::promote() {
    // Swapping keeps both allocations: the buffer given back is filled next.
    std::swap(m_filling, m_waiting);
    // Kept apart from m_header, which the next prefix overwrites while the reader still holds this
    // frame.
    m_waitingId = m_header.frameId;
    m_hasFrame = true;
    m_state = State::Header;
    m_got = 0;
}

// Returns no event, so the caller has to look at hasFrame() again. Clearing the flag first lets
// promote() set it anew for a frame that was already complete.
void TcpFrameReader::release(FormatSink& sink) {
    if (!m_hasFrame) return;
    m_hasFrame = false;
    if (m_state == State::Full)
        promote();
    else if (m_state == State::HeaderHeld)
        beginBody(sink, needsAdopting(sink));
}

// Enough to leave any state, Broken included: the next byte is taken as the first of a prefix. A
// completed frame still in m_filling is lost too.
void TcpFrameReader::reset() {
    m_state = State::Header;
    m_got = 0;
}

void TcpFrameReader::clear() {
    reset();
    m_hasFrame = false;
}

}  // namespace vantel
