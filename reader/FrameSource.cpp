// How Movira finds frame n, exactly, fast.
//
// Frame numbers are defined by a full decode: frame n is the n-th frame that
// decoding the whole stream from its first packet yields. Timestamps do not
// give that number reliably (in an AVI with B-frames many packets carry
// none, and guessed ones run ahead), so none is trusted.
//
// Index. At open every packet of the video stream is read once (not
// decoded) into the PacketIndex: its ordinal in decode order, file position,
// timestamps and key flag. The frame count is the number of packets meant
// to be shown. Every packet can be told again after a seek by its position
// (or pts), so the decoder is always fed known ordinals, and each packet is
// tagged with its ordinal in the pts field: a decoded frame names the
// packet it came from, whatever reordering the codec does.
//
// Key frames and starts. All packets before a key frame K are shown before
// all packets from K on. A decode that starts at K yields K's own frame
// first as its first exact frame (leading frames that are shown before K
// but need the previous group are dropped by the decoder or discarded here,
// as are frames that come out before K's frame). K's frame is shown at
// `start` = shownBefore(K) + L, where L is the number of K's leading frames.
// L is learned, never guessed: a decode that began before K sees L frames
// tagged after K come out before K's frame; the end of the stream anchors
// the last group the same way, but only when the decode from K yielded a
// frame for every packet from K on (else the key before is used). A decode
// from K itself confirms L when the container stamps every packet of K's
// group: the decoder shows the leading frames it can make before K's frame,
// and when just as many came out as are stamped before K, each of them so
// stamped, K's start is known at its own frame (neither the timestamps nor
// the decoder alone are taken for it: a decoder that drops a leading frame
// it lacks the references for, or stamps that do not match, leave L to be
// learned as above). A decode from a key other than the first shows every
// frame the decoder makes: left to itself, H.264 holds back frames it has
// not seen recover, the last ones of the stream among them. Codecs that
// never reorder have L = 0.
//
// Seeking to frame n. Take the latest key whose start (or, not yet known,
// lowest possible start shownBefore) is at most n. If its start is known,
// or confirmed at its frame, decode from it and count exact frames from
// start: a first seek decodes from the key frame to n and no further. If
// not, decode from it holding the frames in a queue until the next key's
// frame or the end of the stream fixes every queued frame's number; if that
// shows that n lies before this key's start (n was a leading frame of this
// key), go back to the key before (now chosen because the start is known).
// A run that reaches the end of the stream short of frames (the decoder
// held some back) gives the last group to the key before as well. A packet
// flagged key that does not decode to a key frame is marked bad and
// skipped. Asking for the frame after the last one decoded, or a little
// further, continues the current decode instead of seeking. Playing
// backwards through short groups, a seek starts a few groups back.
//
// Cache. Every exact frame decoded is kept, as the decoder made it (a
// reference, no copy), in a cache of about 256 MB with least-recently-used
// eviction: stepping backwards through a group decodes it once, loops
// within the cache cost only the colour conversion. While a video is only
// played forwards the cache keeps a few frames (fresh memory for every
// frame would cost page faults and 256 MB for nothing); the first request
// for an earlier frame opens all of it. Holders are allocated at open;
// frame memory comes from the decoder's buffer pools, so a seek allocates
// nothing of its own (but for the copy of a palette handed on to the first
// packet of a run, in streams that have one).

#include "FrameSource.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>

namespace movira {

namespace {

constexpr size_t kCacheBytes = size_t{256} << 20;
constexpr size_t kMinSlots = 4;
// Frames kept while the video is only played forwards (a step or two back
// still hits): more would only cycle the decoder through more memory and
// out of the processor's caches. The cache fills up (and takes its memory)
// once an earlier frame is asked for.
constexpr size_t kForwardSlots = 4;
constexpr size_t kMaxSlots = 1024;
// Frames a seek is worth: continuing a decode is preferred up to this many
// frames beyond the cost of decoding from the key frame.
constexpr int64_t kSeekCostFrames = 8;
// Packets fed past the next key frame before a run whose key frame never
// came out is given up.
constexpr int64_t kKeySlackPackets = 48;
constexpr int kMaxAttempts = 8;
// A request at most this many frames before the last one is taken for
// playing backwards.
constexpr uint32_t kBackwardStep = 4;
// Playing backwards, a seek starts this many frames before the one asked
// for, at most (whole groups of pictures).
constexpr int64_t kBackwardSpanFrames = 40;
constexpr int kMaxConsecutiveErrors = 1000;

size_t estimatedFrameBytes(const AVCodecParameters& par) {
    const int bytes =
        av_image_get_buffer_size(static_cast<AVPixelFormat>(par.format), par.width, par.height, 1);
    if (bytes > 0) return static_cast<size_t>(bytes);
    if (par.width > 0 && par.height > 0)
        return static_cast<size_t>(par.width) * static_cast<size_t>(par.height) * 4;
    return size_t{1920} * 1080 * 4;
}

bool isKeyPicture(const AVFrame& frame) {
    return frame.key_frame != 0 || frame.pict_type == AV_PICTURE_TYPE_I;
}

}  // namespace

bool FrameSource::open(const std::filesystem::path& path) {
    if (!m_reader.open(path)) return false;
    const AVCodecParameters* par = m_reader.stream()->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), par) < 0) return false;
    m_codec->thread_count = 0;  // one per core
    // Frame threads take a packet per thread before the first frame comes
    // out; a stream of key frames is sought frame by frame, and its decoder
    // is to decode the one packet asked for, on all cores at once.
    m_codec->thread_type = isIntraOnly() ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0) return false;
    m_packet.reset(av_packet_alloc());
    m_decoded.reset(av_frame_alloc());
    if (!m_packet || !m_decoded) return false;
    if (m_reader.index().lastIsCut() && !lastPacketMakesAFrame()) m_reader.index().dropLastPacket();
    const size_t slots = std::clamp(kCacheBytes / estimatedFrameBytes(*par), kMinSlots, kMaxSlots);
    return m_cache.init(slots, kForwardSlots, frameCount());
}

bool FrameSource::lastPacketMakesAFrame() {
    // The count must be what a full decode yields: decode the last group,
    // as a seek there would, and see whether the cut packet comes out.
    const PacketIndex& index = m_reader.index();
    const int64_t last = index.packetCount() - 1;
    const size_t keyIndex = index.keyCount() - 1;
    bool made = false;
    if (startRun(keyIndex)) {
        int errors = 0;
        while (!made && errors <= kMaxConsecutiveErrors) {
            const int r = avcodec_receive_frame(m_codec.get(), m_decoded.get());
            if (r == 0) {
                made = m_decoded->pts == last;
                av_frame_unref(m_decoded.get());
            } else if (r == AVERROR(EAGAIN) && !m_run.inputEnded) {
                feed();
            } else if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                break;
            } else {
                ++errors;
            }
        }
    }
    m_run = Run{};
    return made;
}

const AVFrame* FrameSource::frameAt(uint32_t n) {
    if (n >= frameCount()) return nullptr;
    const bool isPlayingBackwards = n < m_lastAsked && m_lastAsked - n <= kBackwardStep;
    if (n < m_lastAsked) m_cache.useAllSlots();
    m_lastAsked = n;
    if (const AVFrame* cached = m_cache.find(n)) return cached;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        size_t key = m_reader.index().keyFor(n);
        if (!shouldContinue(n, key)) {
            if (isPlayingBackwards && !isIntraOnly()) key = backwardStart(key, n);
            if (!startRun(key)) {
                if (key == 0) return nullptr;
                m_reader.index().key(key).isBad = true;
                continue;
            }
        }
        switch (runUntil(n)) {
        case Outcome::Found: return m_cache.find(n);
        case Outcome::GiveUp: return nullptr;
        default: break;
        }
    }
    return nullptr;
}

uint32_t FrameSource::groupStart(uint32_t n) const {
    const PacketIndex& index = m_reader.index();
    if (frameCount() == 0 || index.keyCount() == 0) return 0;
    n = std::min(n, frameCount() - 1);
    const KeyFrame& key = index.key(index.keyFor(n));
    return static_cast<uint32_t>(
        std::clamp<int64_t>(key.start >= 0 ? key.start : key.shownBefore, 0, n));
}

size_t FrameSource::backwardStart(size_t keyIndex, uint32_t n) const {
    // Short groups: decoding a few of them per seek fills the cache with
    // the frames the next steps back ask for, and saves a seek, a decoder
    // restart and the frames decoded twice where groups meet.
    const PacketIndex& index = m_reader.index();
    const int64_t span = std::min<int64_t>(kBackwardSpanFrames, m_cache.capacity() / 2);
    size_t k = keyIndex;
    while (k > 0) {
        size_t previous = k - 1;
        while (previous > 0 && !index.key(previous).isUsable()) --previous;
        const KeyFrame& key = index.key(previous);
        if (n - (key.start >= 0 ? key.start : key.shownBefore) > span) break;
        k = previous;
    }
    return k;
}

bool FrameSource::shouldContinue(uint32_t n, size_t keyIndex) const {
    if (!m_run.isLive || !m_run.isAnchored || m_run.nextDisplay > n) return false;
    // Each frame decodes alone: going on through frames not asked for only
    // costs.
    if (isIntraOnly()) return m_run.nextDisplay == n;
    const PacketIndex& index = m_reader.index();
    const KeyFrame& key = index.key(keyIndex);
    const int64_t seekCost =
        (key.start >= 0 ? n - key.start : index.segmentEnd(keyIndex) - key.shownBefore) +
        kSeekCostFrames;
    return n - m_run.nextDisplay <= seekCost;
}

bool FrameSource::packetAt(uint32_t n, AVPacket* packet) {
    if (!isIntraOnly() || n >= frameCount()) return false;
    if (m_run.isLive || m_nextPacket != int64_t{n}) {
        m_run = Run{};
        m_cache.dropPending();
        m_nextPacket = -1;
        if (!m_reader.positionAt(n)) return false;
    }
    int64_t ordinal = -1;
    if (!m_reader.next(packet, ordinal)) {
        m_nextPacket = -1;
        return false;
    }
    if (ordinal != int64_t{n}) {
        av_packet_unref(packet);
        m_nextPacket = -1;
        return false;
    }
    m_nextPacket = ordinal + 1;
    return true;
}

bool FrameSource::startRun(size_t keyIndex) {
    m_run = Run{};
    m_nextPacket = -1;
    m_cache.dropPending();
    const KeyFrame& key = m_reader.index().key(keyIndex);
    if (!m_reader.positionAt(key.ordinal)) return false;
    // A decoder that starts at a key frame other than the first one holds
    // back frames it cannot prove clean: H.264 drops every frame still
    // queued when the stream ends (the last frames of the last group), which
    // would shift the numbers counted back from the end. Every frame is
    // shown instead; the leading frames that lack their references come
    // before the key frame and are dropped here. The first key frame keeps
    // the decoder's own choice: that decode defines the frame numbers.
    if (keyIndex == 0)
        m_codec->flags2 &= ~AV_CODEC_FLAG2_SHOW_ALL;
    else
        m_codec->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    avcodec_flush_buffers(m_codec.get());
    m_run.isLive = true;
    m_run.keyIndex = keyIndex;
    m_run.countsAll = keyIndex == 0;
    m_run.sawKey = m_run.countsAll;
    m_run.isAnchored = key.start >= 0;
    m_run.nextDisplay = key.start;
    return true;
}

FrameSource::Outcome FrameSource::runUntil(uint32_t n) {
    int errors = 0;
    for (;;) {
        const int r = avcodec_receive_frame(m_codec.get(), m_decoded.get());
        if (r == 0) {
            errors = 0;
            const Outcome outcome = takeFrame(n);
            if (outcome != Outcome::Continue) return outcome;
        } else if (r == AVERROR(EAGAIN)) {
            if (m_run.inputEnded) return endOfStream(n);
            if (!m_run.sawKey) {
                const int64_t limit = m_reader.index().groupEnd(m_run.keyIndex) + kKeySlackPackets;
                if (m_run.lastFed > limit) return abandonKey(m_run.keyIndex);
            }
            feed();
        } else if (r == AVERROR_EOF) {
            return endOfStream(n);
        } else if (++errors > kMaxConsecutiveErrors) {
            m_run.isLive = false;
            return Outcome::GiveUp;
        }
    }
}

void FrameSource::feed() {
    int64_t ordinal = -1;
    if (!m_reader.next(m_packet.get(), ordinal)) {
        avcodec_send_packet(m_codec.get(), nullptr);
        m_run.inputEnded = true;
        return;
    }
    // The tag comes back on the frame this packet decodes to.
    m_packet->pts = ordinal;
    m_packet->dts = ordinal;
    if (m_run.lastFed < 0) givePalette(ordinal);
    // A packet that does not decode is skipped; the frames around it go on.
    avcodec_send_packet(m_codec.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    m_run.lastFed = ordinal;
}

void FrameSource::givePalette(int64_t ordinal) {
    if (ordinal < 0 || ordinal >= m_reader.index().packetCount()) return;
    const auto* palette = m_reader.index().paletteAt(static_cast<uint32_t>(ordinal));
    size_t size = 0;
    if (!palette || av_packet_get_side_data(m_packet.get(), AV_PKT_DATA_PALETTE, &size)) return;
    uint8_t* data = av_packet_new_side_data(m_packet.get(), AV_PKT_DATA_PALETTE, palette->size());
    if (data) std::copy(palette->begin(), palette->end(), data);
}

FrameSource::Outcome FrameSource::takeFrame(uint32_t n) {
    PacketIndex& index = m_reader.index();
    const long tagKey = index.keyIndexOf(m_decoded->pts);
    if (m_decoded->pts >= index.key(m_run.keyIndex).ordinal) ++m_run.framesFromKey;
    if (!m_run.sawKey) {
        // Frames before the run's key frame lack their references.
        if (tagKey < 0 || static_cast<size_t>(tagKey) < m_run.keyIndex) {
            noteLeading(m_decoded->pts);
            av_frame_unref(m_decoded.get());
            return Outcome::Continue;
        }
        if (!isKeyPicture(*m_decoded)) return abandonKey(static_cast<size_t>(tagKey));
        m_run.sawKey = true;
        if (static_cast<size_t>(tagKey) == m_run.keyIndex && !m_run.isAnchored) confirmStart();
        if (static_cast<size_t>(tagKey) != m_run.keyIndex) {
            // Its own key frame never came out; a later one did.
            m_run.keyIndex = static_cast<size_t>(tagKey);
            m_run.countIsLost = true;
            m_run.isAnchored = index.key(m_run.keyIndex).start >= 0;
            m_run.nextDisplay = index.key(m_run.keyIndex).start;
        }
    }
    if (m_run.isAnchored) return takeAnchored(n, tagKey);
    if (tagKey >= 0 && static_cast<size_t>(tagKey) > m_run.keyIndex) {
        // A later key's frame: its leading frames are the queued frames
        // tagged after it, so its start, and every queued frame's number,
        // are known now.
        const KeyFrame& key = index.key(static_cast<size_t>(tagKey));
        int64_t leading = m_run.leadingOfNextKey;
        if (static_cast<size_t>(tagKey) != m_run.keyIndex + 1) {
            // A key frame in between never came out: count what is held.
            leading = 0;
            m_cache.forEachPendingTag([&](int64_t tag) {
                if (tag > key.ordinal) ++leading;
            });
        }
        const int64_t start = key.start >= 0 ? key.start : key.shownBefore + leading;
        const int64_t runStart = start - m_cache.pendingCount();
        m_cache.pushPending(m_decoded.get());
        if (!learnStart(static_cast<size_t>(tagKey), start)) return abandonKey(m_run.keyIndex);
        return anchor(runStart, start + 1, n);
    }
    const size_t next = m_run.keyIndex + 1;
    if (next < index.keyCount() && m_decoded->pts > index.key(next).ordinal)
        ++m_run.leadingOfNextKey;
    m_cache.pushPending(m_decoded.get());
    return Outcome::Continue;
}

void FrameSource::noteLeading(int64_t tag) {
    if (m_reader.index().isStampedBeforeKey(m_run.keyIndex, tag))
        ++m_run.leadingSeen;
    else
        m_run.leadingAsStamped = false;
}

void FrameSource::confirmStart() {
    // The container's timestamps say how many of the key's own frames are
    // shown before it; the decoder, which shows every frame it can from
    // here, gave just as many first, each stamped before the key. Both
    // agree: the key's frame is shown next, and the run counts from it at
    // once instead of decoding on to the next key frame to learn where it
    // began. Anything else (no timestamps, a leading frame the decoder
    // dropped or misplaced) learns the start the long way.
    const KeyFrame& key = m_reader.index().key(m_run.keyIndex);
    const int64_t leading = m_reader.index().leadingByTimestamp(m_run.keyIndex);
    if (!m_run.leadingAsStamped || leading < 0 || leading != m_run.leadingSeen) return;
    const int64_t start = key.shownBefore + leading;
    if (!learnStart(m_run.keyIndex, start)) return;
    m_run.isAnchored = true;
    m_run.nextDisplay = start;
}

FrameSource::Outcome FrameSource::takeAnchored(uint32_t n, long tagKey) {
    const int64_t display = m_run.nextDisplay++;
    if (tagKey >= 0 && m_reader.index().key(static_cast<size_t>(tagKey)).start < 0)
        learnStart(static_cast<size_t>(tagKey), display);
    if (display >= frameCount()) {
        // More frames than the index counts (a damaged stream): not numbered.
        av_frame_unref(m_decoded.get());
        return Outcome::Continue;
    }
    m_cache.store(m_decoded.get(), static_cast<uint32_t>(display));
    if (display == n) return Outcome::Found;
    return display > n ? Outcome::Retry : Outcome::Continue;
}

FrameSource::Outcome FrameSource::anchor(int64_t firstDisplay, int64_t nextDisplay, uint32_t n) {
    if (!learnStart(m_run.keyIndex, firstDisplay)) return abandonKey(m_run.keyIndex);
    m_cache.resolvePending(firstDisplay);
    m_run.isAnchored = true;
    m_run.nextDisplay = nextDisplay;
    if (m_cache.find(n)) return Outcome::Found;
    // n lies before this run (a leading frame of its key) or was evicted:
    // the next attempt decodes from a key whose start is now known.
    if (n < nextDisplay) return Outcome::Retry;
    return Outcome::Continue;
}

FrameSource::Outcome FrameSource::endOfStream(uint32_t n) {
    m_run.isLive = false;
    if (!m_run.sawKey) return abandonKey(m_run.keyIndex);
    // The last queued frame is the stream's last frame, provided the decoder
    // yielded a frame for every packet shown from the key frame on. One it
    // held back would shift every number: learn nothing, and decode from
    // the key before, whose run meets this key frame in mid-stream. A run
    // that counted from a known start lost those frames for good: n among
    // them comes from the key before as well.
    const KeyFrame& key = m_reader.index().key(m_run.keyIndex);
    const bool yieldedAll =
        !m_run.countIsLost && m_run.framesFromKey == int64_t{frameCount()} - key.shownBefore;
    if (m_run.isAnchored) {
        if (yieldedAll || m_run.keyIndex == 0) return Outcome::GiveUp;
        m_reader.index().key(m_run.keyIndex).losesTail = true;
        return Outcome::Retry;
    }
    if (!yieldedAll) {
        m_cache.dropPending();
        if (m_run.keyIndex == 0) return Outcome::GiveUp;
        m_reader.index().key(m_run.keyIndex).losesTail = true;
        return Outcome::Retry;
    }
    const Outcome outcome = anchor(frameCount() - int64_t{m_cache.pendingCount()}, frameCount(), n);
    m_run.isLive = false;
    return outcome == Outcome::Continue ? Outcome::GiveUp : outcome;
}

FrameSource::Outcome FrameSource::abandonKey(size_t keyIndex) {
    av_frame_unref(m_decoded.get());
    m_cache.dropPending();
    m_run.isLive = false;
    if (keyIndex == 0) return Outcome::GiveUp;
    m_reader.index().key(keyIndex).isBad = true;
    return Outcome::Retry;
}

bool FrameSource::learnStart(size_t keyIndex, int64_t start) {
    KeyFrame& key = m_reader.index().key(keyIndex);
    if (key.start >= 0) return key.start == start;
    // A key's frame is shown after everything before it and within the
    // frames of its own packets.
    if (start < key.shownBefore || start >= m_reader.index().segmentEnd(keyIndex)) return false;
    key.start = start;
    return true;
}

}  // namespace movira
