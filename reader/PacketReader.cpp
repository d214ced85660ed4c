/*
 * Hands out the stream's non-empty packets, each with its ordinal in the index. Opening scans the
 * whole stream, which leaves the demuxer at its end, so positionAt() has to come before next().
 * positionAt() parks the packet it was asked for in m_held; next() gives that one out first and
 * then reads on. Both number packets through ordinalOf(), which carries m_lastOrdinal from one
 * read to the next.
 */
#include "PacketReader.h"

namespace movira {

namespace {

// Seeks before falling back to reading from the start of the file.
constexpr int kSeekAttempts = 3;

}  // namespace

bool PacketReader::open(const std::filesystem::path& path) {
    m_held.reset(av_packet_alloc());
    if (!m_held || !m_demuxer.open(path)) return false;
    const AVCodecDescriptor* codec = avcodec_descriptor_get(stream()->codecpar->codec_id);
    // A codec without a descriptor is taken to reorder, the assumption that leaves key starts
    // unknown rather than wrong.
    const bool reorders = !codec || (codec->props & AV_CODEC_PROP_REORDER) != 0;
    const bool intraCodec = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    return m_index.build(m_demuxer, m_held.get(), reorders, intraCodec);
}

// A packet the index can't identify counts as the one after the last; from -1 that gives 0, which
// holds only when reading from the start.
int64_t PacketReader::ordinalOf(const AVPacket& pkt) {
    const int64_t known = m_index.identify(pkt);
    m_lastOrdinal = known >= 0 ? known : m_lastOrdinal + 1;
    return m_lastOrdinal;
}

PacketReader::Skip PacketReader::skipTo(uint32_t ordinal) {
    AVPacket* pkt = m_held.get();
    while (m_demuxer.read(pkt)) {
        if (pkt->size <= 0) {
            av_packet_unref(pkt);
            continue;
        }
        // Until one packet is known, an unknown one says nothing.
        if (m_lastOrdinal < 0 && m_index.canIdentify() && m_index.identify(*pkt) < 0) {
            av_packet_unref(pkt);
            continue;
        }
        const int64_t o = ordinalOf(*pkt);
        if (o == ordinal) {
            // The packet stays referenced in m_held for next() to move out.
            m_isHeld = true;
            m_heldOrdinal = o;
            return Skip::Reached;
        }
        av_packet_unref(pkt);
        if (o > ordinal) return Skip::Overshot;
    }
    return Skip::Failed;
}

bool PacketReader::positionAt(uint32_t ordinal) {
    av_packet_unref(m_held.get());
    m_isHeld = false;
    if (m_index.canIdentify()) {
        // Only the seek target moves back: with keys at 0, 50 and 100, ordinal 120 is tried from
        // 120, 100, then 50.
        uint32_t from = ordinal;
        for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
            const int64_t ts = m_index.seekTimestamp(from);
            if (ts != AV_NOPTS_VALUE && m_demuxer.seek(ts)) {
                m_lastOrdinal = -1;
                if (skipTo(ordinal) == Skip::Reached) return true;
            }
            // Landed after it (or nowhere): seek from the key frame before.
            const long before = m_index.keyBefore(from);
            if (before < 0) break;
            from = m_index.key(static_cast<size_t>(before)).ordinal;
        }
    }
    // Reading from the very start reaches every packet, whatever the
    // container's seeking does.
    if (!m_demuxer.reopen()) return false;
    m_lastOrdinal = -1;
    return skipTo(ordinal) == Skip::Reached;
}

bool PacketReader::next(AVPacket* pkt, int64_t& ordinal) {
    if (m_isHeld) {
        av_packet_move_ref(pkt, m_held.get());
        m_isHeld = false;
        ordinal = m_heldOrdinal;
        return true;
    }
    while (m_demuxer.read(pkt)) {
        if (pkt->size > 0) {
            ordinal = ordinalOf(*pkt);
            return true;
        }
        // Empty packets have no ordinal in the index, so counting them would shift the ones after.
        av_packet_unref(pkt);
    }
    return false;
}

}  // namespace movira
