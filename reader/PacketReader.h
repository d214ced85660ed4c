#pragma once

#include <cstdint>
#include <filesystem>

#include "Demuxer.h"
#include "FfmpegPtr.h"
#include "PacketIndex.h"

namespace movira {

// The video stream's packets with their ordinals: reads on from any packet
// of the index, and tells each packet read which ordinal it has, so that
// what the decoder is fed never rests on the container's timestamps.
class PacketReader {
public:
    // Opens the file and scans its packets into the index. False when the
    // file does not open, holds no video stream or no packet of it.
    bool open(const std::filesystem::path& path);

    const AVStream* stream() const { return m_demuxer.stream(); }
    AVRational frameRate() const { return m_demuxer.frameRate(); }
    PacketIndex& index() { return m_index; }
    const PacketIndex& index() const { return m_index; }

    // Makes `ordinal` the next packet that next() returns. Seeks to it (or
    // before it and reads on; further back when the container lands after
    // it); opens the file afresh when seeking cannot get there.
    bool positionAt(uint32_t ordinal);

    // The next packet and its ordinal; false at the end of the stream.
    bool next(AVPacket* pkt, int64_t& ordinal);

private:
    enum class Skip { Reached, Overshot, Failed };
    Skip skipTo(uint32_t ordinal);
    int64_t ordinalOf(const AVPacket& pkt);

    Demuxer m_demuxer;
    PacketIndex m_index;
    PacketPtr m_held;  // the packet positionAt() stopped at
    bool m_isHeld = false;
    int64_t m_heldOrdinal = -1;
    int64_t m_lastOrdinal = -1;
};

}  // namespace movira
