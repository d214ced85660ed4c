#include "PacketIndex.h"

#include <algorithm>
#include <limits>

#include "Demuxer.h"

namespace movira {

namespace {

// Frame numbers cross the interface as unsigned int; stay well inside it.
constexpr size_t kMaxPackets = std::numeric_limits<int32_t>::max();

bool sortedUnique(std::vector<std::pair<int64_t, uint32_t>>& lookup) {
    std::sort(lookup.begin(), lookup.end());
    return std::adjacent_find(lookup.begin(), lookup.end(), [](const auto& a, const auto& b) {
               return a.first == b.first;
           }) == lookup.end();
}

}  // namespace

bool PacketIndex::build(Demuxer& demuxer, AVPacket* pkt, bool reorders, bool intraCodec) {
    m_entries.clear();
    m_keys.clear();
    m_palettes.clear();
    uint32_t shown = 0;
    bool allShown = true;
    bool lastIsCut = false;
    bool lastIsShown = false;
    while (m_entries.size() < kMaxPackets && demuxer.read(pkt)) {
        // A palette applies from the next packet with a frame on.
        size_t paletteSize = 0;
        const uint8_t* palette = av_packet_get_side_data(pkt, AV_PKT_DATA_PALETTE, &paletteSize);
        if (palette && paletteSize > 0)
            m_palettes.emplace_back(static_cast<uint32_t>(m_entries.size()),
                                    std::vector<uint8_t>(palette, palette + paletteSize));
        // An empty packet carries no frame (and would end the decoder's
        // input); the reader skips it the same way.
        if (pkt->size > 0) {
            const bool isKey = intraCodec || (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            // Packets the container marks to be decoded but not shown
            // take no frame number.
            const bool isShown = (pkt->flags & AV_PKT_FLAG_DISCARD) == 0;
            const auto ordinal = static_cast<uint32_t>(m_entries.size());
            if (ordinal == 0 || isKey) m_keys.push_back({ordinal, shown, -1, false, false});
            m_entries.push_back({pkt->pos, pkt->pts, pkt->dts, isShown});
            if (isShown) ++shown;
            allShown = allShown && isShown;
            lastIsCut = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
            lastIsShown = isShown;
        }
        av_packet_unref(pkt);
    }
    m_lastIsCut = lastIsCut;
    m_lastIsShown = lastIsShown;
    m_frameCount = shown;
    if (m_entries.empty() || m_frameCount == 0) return false;
    // A decode from the first packet is the full decode that defines the
    // frame numbers. Without reordering every key's frame is shown next.
    m_keys[0].start = 0;
    // Every packet a key frame (each its own group, with no leading frame to
    // reorder) is intra-only whatever the codec could do.
    m_isIntraOnly = allShown && m_keys.size() == m_entries.size();
    if (!reorders || m_isIntraOnly)
        for (KeyFrame& k : m_keys) k.start = k.shownBefore;
    chooseIdentity();
    return true;
}

void PacketIndex::dropLastPacket() {
    if (m_entries.size() <= 1) return;
    const auto last = static_cast<uint32_t>(m_entries.size() - 1);
    if (m_keys.back().ordinal == last) m_keys.pop_back();
    m_entries.pop_back();
    if (m_lastIsShown) --m_frameCount;
    m_lastIsCut = false;
    m_isIntraOnly = m_isIntraOnly && m_keys.size() == m_entries.size();
    chooseIdentity();
}

void PacketIndex::chooseIdentity() {
    m_lookup.clear();
    m_lookup.reserve(m_entries.size());
    bool usable = true;
    for (uint32_t i = 0; i < m_entries.size() && usable; ++i) {
        usable = m_entries[i].pos >= 0;
        m_lookup.emplace_back(m_entries[i].pos, i);
    }
    if (usable && sortedUnique(m_lookup)) {
        m_identity = Identity::Position;
        return;
    }
    m_lookup.clear();
    usable = true;
    for (uint32_t i = 0; i < m_entries.size() && usable; ++i) {
        usable = m_entries[i].pts != AV_NOPTS_VALUE;
        m_lookup.emplace_back(m_entries[i].pts, i);
    }
    if (usable && sortedUnique(m_lookup)) {
        m_identity = Identity::Timestamp;
        return;
    }
    m_lookup.clear();
    m_lookup.shrink_to_fit();
    m_identity = Identity::None;
}

int64_t PacketIndex::identify(const AVPacket& pkt) const {
    int64_t value = 0;
    switch (m_identity) {
    case Identity::None: return -1;
    case Identity::Position: value = pkt.pos; break;
    case Identity::Timestamp: value = pkt.pts; break;
    }
    const auto it =
        std::lower_bound(m_lookup.begin(), m_lookup.end(), std::pair<int64_t, uint32_t>{value, 0});
    if (it == m_lookup.end() || it->first != value) return -1;
    return it->second;
}

int64_t PacketIndex::seekTimestamp(uint32_t ordinal) const {
    // Containers index key frames by decode or by presentation time; a key
    // frame's pts is never before its dts, so the larger one finds the key
    // itself in both kinds (and not the key before it).
    const PacketEntry& e = m_entries[ordinal];
    if (e.pts == AV_NOPTS_VALUE) return e.dts;
    if (e.dts == AV_NOPTS_VALUE) return e.pts;
    return std::max(e.pts, e.dts);
}

long PacketIndex::keyIndexOf(int64_t ordinal) const {
    const auto it = std::lower_bound(
        m_keys.begin(), m_keys.end(), ordinal,
        [](const KeyFrame& k, int64_t o) { return static_cast<int64_t>(k.ordinal) < o; });
    if (it == m_keys.end() || it->ordinal != ordinal) return -1;
    return static_cast<long>(it - m_keys.begin());
}

const std::vector<uint8_t>* PacketIndex::paletteAt(uint32_t ordinal) const {
    const auto it = std::upper_bound(
        m_palettes.begin(), m_palettes.end(), ordinal,
        [](uint32_t o, const std::pair<uint32_t, std::vector<uint8_t>>& p) { return o < p.first; });
    return it == m_palettes.begin() ? nullptr : &std::prev(it)->second;
}

long PacketIndex::keyBefore(uint32_t ordinal) const {
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), ordinal,
                                     [](const KeyFrame& k, uint32_t o) { return k.ordinal < o; });
    return static_cast<long>(it - m_keys.begin()) - 1;
}

int64_t PacketIndex::leadingByTimestamp(size_t keyIndex) const {
    const uint32_t first = m_keys[keyIndex].ordinal;
    const uint32_t end = groupEnd(keyIndex);
    const int64_t keyPts = m_entries[first].pts;
    if (keyPts == AV_NOPTS_VALUE) return -1;
    int64_t leading = 0;
    for (uint32_t i = first + 1; i < end; ++i) {
        if (m_entries[i].pts == AV_NOPTS_VALUE) return -1;
        if (m_entries[i].isShown && m_entries[i].pts < keyPts) ++leading;
    }
    return leading;
}

bool PacketIndex::isStampedBeforeKey(size_t keyIndex, int64_t ordinal) const {
    const uint32_t first = m_keys[keyIndex].ordinal;
    if (ordinal <= first || ordinal >= groupEnd(keyIndex)) return false;
    const PacketEntry& e = m_entries[static_cast<size_t>(ordinal)];
    return e.isShown && e.pts != AV_NOPTS_VALUE && m_entries[first].pts != AV_NOPTS_VALUE &&
           e.pts < m_entries[first].pts;
}

uint32_t PacketIndex::segmentEnd(size_t keyIndex) const {
    return keyIndex + 1 < m_keys.size() ? m_keys[keyIndex + 1].shownBefore : m_frameCount;
}

size_t PacketIndex::keyFor(uint32_t n) const {
    // Keys are ordered by shownBefore; a start is never below it.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), n,
                               [](uint32_t v, const KeyFrame& k) { return v < k.shownBefore; });
    size_t i = it == m_keys.begin() ? 0 : static_cast<size_t>(it - m_keys.begin()) - 1;
    while (i > 0 && (!m_keys[i].isUsable() || (m_keys[i].start >= 0 && m_keys[i].start > n))) --i;
    return i;
}

}  // namespace movira
