// How a stored frame becomes the picture as filmed.
//
// Orientation. A phone stores its pictures as the sensor reads them and
// says in a display matrix (in the container, or on the decoded frames) how
// to turn them. The matrix is read as common/FilmedPicture.h reads it (as
// the ffmpeg tool does by default), quarter turns done by transposing or
// flipping the decoded planes (so chroma is then upsampled as that tool
// does it).
//
// HDR. A PQ or HLG transfer is tone-mapped to SDR BT.709 (kToneMap).
//
// Interlacing. A stream flagged interlaced (its field order, or frame 0's
// flags) is deinterlaced with bwdif, one output frame per stored frame. Its
// output frame n depends on stored frames n-1, n and n+1 (the first and
// last frames stand in for their missing neighbours), nothing more: the
// graph is fed those three frames afresh after a jump, and one frame more at
// each step forwards, so frame n is the same in any order of access as in a
// decode from the start. A clip both interlaced and turned is deinterlaced
// first (the ffmpeg tool would turn it first and deinterlace across the
// wrong axis).

#include "FilmedFrames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cmath>

#include "FilmedPicture.h"

namespace movira {

using tamber::filmed::displayMatrixOf;
using tamber::filmed::isHdr;
using tamber::filmed::isInterlaced;
using tamber::filmed::kToneMap;
using tamber::filmed::orientationFilters;
using tamber::filmed::pixelAspectOf;

void FilmedFrames::open(const AVFrame& first, bool asStored) {
    const AVStream& stream = *m_source.stream();
    AVRational sar = av_guess_sample_aspect_ratio(nullptr, const_cast<AVStream*>(&stream),
                                                  const_cast<AVFrame*>(&first));
    sar = pixelAspectOf(sar);
    m_pixelAspect = sar;
    m_chain.clear();
    m_isTemporal = false;
    m_graph.reset();
    m_filteredIndex = -1;
    if (!asStored) {
        if (isInterlaced(stream, first)) {
            m_chain = "bwdif=mode=send_frame";
            m_isTemporal = true;
        }
        if (isHdr(first)) m_chain += (m_chain.empty() ? "" : ",") + std::string(kToneMap);
        bool swapsAxes = false;
        const std::string turn = orientationFilters(displayMatrixOf(stream, first), swapsAxes);
        if (!turn.empty()) m_chain += (m_chain.empty() ? "" : ",") + turn;
        if (swapsAxes) std::swap(sar.num, sar.den);
    }
    if (m_chain.empty()) return;
    m_feedFrame.reset(av_frame_alloc());
    m_filtered.reset(av_frame_alloc());
    if (m_feedFrame && m_filtered && makeGraph(first)) {
        m_pixelAspect = sar;
        return;
    }
    // Filters this FFmpeg cannot set up: the picture as stored still shows.
    m_chain.clear();
    m_isTemporal = false;
}

bool FilmedFrames::makeGraph(const AVFrame& like) {
    m_graph.reset();
    m_isLive = false;
    m_in = m_out = nullptr;
    std::unique_ptr<AVFilterGraph, GraphFreer> graph(avfilter_graph_alloc());
    if (!graph) return false;
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    if (!tamber::filmed::setUpChain(graph.get(), like, {1, 25}, m_chain, in, out)) return false;
    m_graph = std::move(graph);
    m_in = in;
    m_out = out;
    m_shape = {like.width, like.height, like.format};
    return true;
}

bool FilmedFrames::feed(uint32_t i) {
    const AVFrame* frame = m_source.frameAt(i);
    if (!frame || !(Shape{frame->width, frame->height, frame->format} == m_shape)) return false;
    if (av_frame_ref(m_feedFrame.get(), frame) < 0) return false;
    m_feedFrame->pts = i;
    // The graph takes the reference over; the decoder's picture is not
    // copied.
    if (av_buffersrc_add_frame_flags(m_in, m_feedFrame.get(), 0) < 0) {
        av_frame_unref(m_feedFrame.get());
        return false;
    }
    m_lastFed = i;
    return true;
}

bool FilmedFrames::endInput() {
    m_isLive = false;
    return av_buffersrc_add_frame_flags(m_in, nullptr, 0) >= 0;
}

bool FilmedFrames::take() {
    av_frame_unref(m_filtered.get());
    m_filteredIndex = -1;
    return av_buffersink_get_frame(m_out, m_filtered.get()) >= 0;
}

const AVFrame* FilmedFrames::dropGraph() {
    m_graph.reset();
    m_isLive = false;
    return nullptr;
}

const AVFrame* FilmedFrames::frameAt(uint32_t n) {
    if (m_chain.empty()) return m_source.frameAt(n);
    if (n >= m_source.frameCount()) return nullptr;
    if (m_filteredIndex == n) return m_filtered.get();
    if (m_isTemporal) return deinterlaced(n);
    // Turning a picture needs only that picture: one graph serves all.
    const AVFrame* frame = m_source.frameAt(n);
    if (!frame) return nullptr;
    if (!m_graph || !(Shape{frame->width, frame->height, frame->format} == m_shape))
        if (!makeGraph(*frame)) return nullptr;
    if (!feed(n) || !take()) return dropGraph();
    m_filteredIndex = n;
    return m_filtered.get();
}

const AVFrame* FilmedFrames::deinterlaced(uint32_t n) {
    // Frame n comes out once n + 1 went in. Going on from the run costs one
    // frame in and one out; anything else starts a run at n - 1.
    const bool goesOn = m_isLive && m_lastFed == n && m_nextOut == n && (m_first < n || n == 0);
    if (!goesOn) {
        // Asked for in order, so that the decoder goes on from n - 1 to n.
        if (n > 0) m_source.frameAt(n - 1);
        const AVFrame* frame = m_source.frameAt(n);
        if (!frame || !makeGraph(*frame)) return nullptr;
        m_isLive = true;
        // A neighbour that does not decode is stood in for, as at the ends.
        m_first = n > 0 && feed(n - 1) ? n - 1 : n;
        m_nextOut = m_first;
        if (!feed(n)) return dropGraph();
        while (m_nextOut < n && take()) ++m_nextOut;
        if (m_nextOut != n) return dropGraph();
    }
    if (n + 1 >= m_source.frameCount() || !feed(n + 1))
        if (!endInput()) return dropGraph();
    if (!take()) return dropGraph();
    ++m_nextOut;
    m_filteredIndex = n;
    return m_filtered.get();
}

}  // namespace movira
