#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "FfmpegPtr.h"

namespace movira {

class Demuxer;

// One packet of the video stream, in decode order; its position in the
// index is its ordinal.
struct PacketEntry {
    int64_t pos;
    int64_t pts;
    int64_t dts;
    bool isShown;
};

// A point where decoding can start: the stream's first packet or a packet
// the container flags as a key frame.
struct KeyFrame {
    uint32_t ordinal;
    // Frames shown before any frame of this key's packets: the key's own
    // frame is shown at shownBefore + (leading frames it carries).
    uint32_t shownBefore;
    // Display index of the first exact frame a decode from this key yields;
    // -1 until known (learned while decoding).
    int64_t start;
    // Set when decoding from here proved impossible (not really a key frame,
    // or it never decodes): seeks use an earlier key instead.
    bool isBad;
    // Set when a decode from here to the end of the stream did not yield a
    // frame for every packet: the last group is reached from the key before.
    bool losesTail;
    bool isUsable() const { return !isBad && !losesTail; }
};

// Every packet and key frame of the video stream, built once at open by a
// scan of the packets (no decoding).
class PacketIndex {
public:
    // Reads every packet from the demuxer's current position (the start of
    // the file). reorders: whether the codec may show frames in another
    // order than it decodes them; intraCodec: whether every frame of the
    // codec is a key frame (then every packet is one, whatever the container
    // flags). False when the stream holds no packet.
    bool build(Demuxer& demuxer, AVPacket* scratch, bool reorders, bool intraCodec);

    uint32_t frameCount() const { return m_frameCount; }

    // Every packet is a key frame that is shown: frame n is packet n,
    // decoded alone.
    bool isIntraOnly() const { return m_isIntraOnly; }

    // Whether the last packet came short and flagged corrupt: the file was
    // cut off inside it (an MP4 whose index comes first still lists it).
    // Some decoders make a frame of what is left, others none.
    bool lastIsCut() const { return m_lastIsCut; }
    // Takes the last packet out of the index (and the count): for a cut
    // packet that decodes to no frame. Not for the only packet.
    void dropLastPacket();
    uint32_t packetCount() const { return static_cast<uint32_t>(m_entries.size()); }

    // Timestamp to seek with so that the demuxer lands at or before ordinal;
    // AV_NOPTS_VALUE when the packet has none.
    int64_t seekTimestamp(uint32_t ordinal) const;

    // Tells which packet a packet read after a seek is: its ordinal, or -1.
    bool canIdentify() const { return m_identity != Identity::None; }
    int64_t identify(const AVPacket& pkt) const;

    size_t keyCount() const { return m_keys.size(); }
    KeyFrame& key(size_t i) { return m_keys[i]; }
    const KeyFrame& key(size_t i) const { return m_keys[i]; }
    // Index of the key frame at this ordinal, or -1.
    long keyIndexOf(int64_t ordinal) const;
    // The palette in force at this packet (the last one a packet up to it
    // carried), or null. A container hands a palette out once, with the
    // packet after it was read or changed, so a decode that starts anywhere
    // else needs it given again.
    const std::vector<uint8_t>* paletteAt(uint32_t ordinal) const;

    // Frames of key i's own packets shown before its key frame, as the
    // container's timestamps tell it; -1 when a packet of them has none.
    // Only a hint: a decode must confirm it (see FrameSource).
    int64_t leadingByTimestamp(size_t keyIndex) const;
    // Whether a packet of key i's own packets after the key frame is
    // stamped before it.
    bool isStampedBeforeKey(size_t keyIndex, int64_t ordinal) const;

    // Ordinal after the last of key i's own packets (those up to the next
    // key frame).
    uint32_t groupEnd(size_t keyIndex) const {
        return keyIndex + 1 < m_keys.size() ? m_keys[keyIndex + 1].ordinal : packetCount();
    }

    // Index of the last key frame before this ordinal, or -1.
    long keyBefore(uint32_t ordinal) const;
    // First display index that belongs to the next key's packets.
    uint32_t segmentEnd(size_t keyIndex) const;
    // The latest usable key frame from which frame n can be reached: its
    // start (or, unknown yet, its lowest possible start) is at most n.
    size_t keyFor(uint32_t n) const;

private:
    enum class Identity { None, Position, Timestamp };
    void chooseIdentity();

    std::vector<PacketEntry> m_entries;
    std::vector<KeyFrame> m_keys;
    // (position or pts, ordinal), sorted, for identify().
    std::vector<std::pair<int64_t, uint32_t>> m_lookup;
    Identity m_identity = Identity::None;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_palettes;  // by ordinal
    uint32_t m_frameCount = 0;
    bool m_lastIsCut = false;
    bool m_lastIsShown = false;
    bool m_isIntraOnly = false;
};

}  // namespace movira
