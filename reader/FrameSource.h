#pragma once

#include <cstdint>
#include <filesystem>

#include "FfmpegPtr.h"
#include "FrameCache.h"
#include "PacketReader.h"

namespace movira {

// Decoded frames of a video stream by display index, exactly: frame n is
// the n-th frame a decode of the whole stream yields, whatever order the
// frames are asked for in.
class FrameSource {
public:
    // Opens the file, indexes its packets and sets up the decoder. Decodes
    // nothing yet.
    bool open(const std::filesystem::path& path);

    uint32_t frameCount() const { return m_reader.index().frameCount(); }
    AVRational frameRate() const { return m_reader.frameRate(); }
    const AVStream* stream() const { return m_reader.stream(); }

    // Frame n, or null when it cannot be decoded (n past the end, a damaged
    // stream). The frame stays valid until the next call.
    const AVFrame* frameAt(uint32_t n);

    // The first frame of the stretch a seek to frame n decodes (n past the
    // end counts as the last frame): where its key frame's exact frames
    // begin, once learned, else the lowest that can be. Frames from there
    // up to n, asked for in order, come from one run.
    uint32_t groupStart(uint32_t n) const;

    // Every frame is a key frame of its own packet (see PacketIndex): a seek
    // decodes that one packet and no other.
    bool isIntraOnly() const { return m_reader.index().isIntraOnly(); }

    // The packet of frame n, undecoded, for an intra-only stream; false when
    // the stream is not one, n is past the end or the packet cannot be read.
    // Ends the current decode (the next frameAt starts afresh).
    bool packetAt(uint32_t n, AVPacket* packet);

private:
    enum class Outcome { Continue, Found, Retry, GiveUp };

    // One stretch of decoding, from a key frame on.
    struct Run {
        bool isLive = false;      // the decoder holds this run's state
        bool countsAll = false;   // began at the first packet: every frame counts
        bool sawKey = false;      // its key frame came out: frames are exact from here
        bool isAnchored = false;  // nextDisplay is known
        bool inputEnded = false;  // the decoder was told the stream ended
        size_t keyIndex = 0;
        int64_t nextDisplay = 0;  // display index of the next exact frame
        int64_t lastFed = -1;     // ordinal of the last packet fed
        // Queued frames tagged after the next key frame: its leading frames
        // (counted as they come, since the queue may drop old frames).
        int64_t leadingOfNextKey = 0;
        // Frames decoded from packets at or after the key frame, and whether
        // that count still covers all of them.
        int64_t framesFromKey = 0;
        bool countIsLost = false;
        // Frames of the key's own packets that came out before its frame,
        // and whether each of them is stamped before it.
        int64_t leadingSeen = 0;
        bool leadingAsStamped = true;
    };

    // Whether the last packet, cut short, decodes to a frame.
    bool lastPacketMakesAFrame();
    bool shouldContinue(uint32_t n, size_t keyIndex) const;
    size_t backwardStart(size_t keyIndex, uint32_t n) const;
    bool startRun(size_t keyIndex);
    Outcome runUntil(uint32_t n);
    void feed();
    // Gives the first packet of a run the palette in force there.
    void givePalette(int64_t ordinal);
    Outcome takeFrame(uint32_t n);
    // Counts a frame that came out before the run's key frame.
    void noteLeading(int64_t tag);
    // At the run's key frame, when its start is not known yet.
    void confirmStart();
    // tagKey: the key frame whose packet the decoded frame came from, or -1.
    Outcome takeAnchored(uint32_t n, long tagKey);
    Outcome anchor(int64_t firstDisplay, int64_t nextDisplay, uint32_t n);
    Outcome endOfStream(uint32_t n);
    Outcome abandonKey(size_t keyIndex);
    bool learnStart(size_t keyIndex, int64_t start);

    PacketReader m_reader;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_decoded;
    FrameCache m_cache;
    Run m_run;
    uint32_t m_lastAsked = 0;
    // The packet the reader gives next when only packetAt reads; -1 when
    // a decode moved it.
    int64_t m_nextPacket = -1;
};

}  // namespace movira
