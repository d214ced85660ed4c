#pragma once

#include <cstdint>
#include <string>

#include "FfmpegPtr.h"
#include "FrameSource.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace movira {

// The picture as filmed: the decoder's frames turned upright by the stream's
// display matrix, deinterlaced (bwdif, one frame out per frame in) when the
// stream says it is interlaced and tone-mapped to SDR when it is HDR,
// exactly as the ffmpeg tool renders them with its defaults (-autorotate)
// and those filters, whatever order the frames are asked for in. Frames
// that need none of it pass through untouched.
class FilmedFrames {
public:
    explicit FilmedFrames(FrameSource& source) : m_source(source) {}
    FilmedFrames(const FilmedFrames&) = delete;
    FilmedFrames& operator=(const FilmedFrames&) = delete;

    // Decides from the stream and its frame 0 (first) what the frames need;
    // asStored: nothing. Filters that cannot be set up, or that fail on
    // frame 0 (see Video::open), leave the picture as stored.
    void open(const AVFrame& first, bool asStored);

    // Frame n as filmed, or null when it cannot be decoded or filtered. The
    // frame stays valid until the next call.
    const AVFrame* frameAt(uint32_t n);

    // Width over height of one pixel of the frames handed out, in lowest
    // terms; 1:1 when the file states none or an absurd one.
    AVRational pixelAspect() const { return m_pixelAspect; }

    // The decoder's frames are handed out as they are (no filter applies).
    bool passesThrough() const { return m_chain.empty(); }

private:
    // What a filter graph was set up for: frames of another shape are not
    // fed to it (a filter's buffers are sized for its input).
    struct Shape {
        int width = 0;
        int height = 0;
        int format = AV_PIX_FMT_NONE;
        bool operator==(const Shape&) const = default;
    };
    struct GraphFreer {
        void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    };

    bool makeGraph(const AVFrame& like);
    // Feeds decoded frame i; false when it does not decode or has another
    // shape than the graph's.
    bool feed(uint32_t i);
    // Tells the graph the stream ends: its last frame comes out.
    bool endInput();
    // Takes the next filtered frame into m_filtered; false when none is
    // ready.
    bool take();
    const AVFrame* deinterlaced(uint32_t n);
    // After a failure: the next frame starts a graph afresh. Returns null.
    const AVFrame* dropGraph();

    FrameSource& m_source;
    std::string m_chain;        // the filters, as libavfilter spells them; empty: none
    bool m_isTemporal = false;  // a frame's result depends on its neighbours
    AVRational m_pixelAspect{1, 1};

    std::unique_ptr<AVFilterGraph, GraphFreer> m_graph;
    AVFilterContext* m_in = nullptr;   // owned by m_graph
    AVFilterContext* m_out = nullptr;  // owned by m_graph
    Shape m_shape;
    FramePtr m_feedFrame;
    FramePtr m_filtered;
    int64_t m_filteredIndex = -1;  // the frame m_filtered holds
    // The deinterlacer's run: frames first..lastFed fed in order, the next
    // one to come out is nextOut; isLive while it takes more input.
    bool m_isLive = false;
    int64_t m_first = 0;
    int64_t m_lastFed = -1;
    int64_t m_nextOut = 0;
};

}  // namespace movira
