// How a stored frame becomes the picture as filmed.
//
// Orientation. A phone stores its pictures as the sensor reads them and
// says in a display matrix (in the container, or on the decoded frames) how
// to turn them. The matrix is read as the ffmpeg tool reads it by default:
// the rotation rounded to whole degrees, quarter turns done by transposing
// or flipping the decoded planes (so chroma is then upsampled as that tool
// does it), a mirror image by its flip. Another angle is left as stored.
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
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace movira {

namespace {

const int32_t* displayMatrixOf(const AVStream& stream, const AVFrame& frame) {
    // The frames' own matrix (a codec's orientation message) comes first.
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
        sd && sd->size >= sizeof(int32_t) * 9)
        return reinterpret_cast<const int32_t*>(sd->data);
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= sizeof(int32_t) * 9 ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

// The filters that turn the picture upright, and whether they swap width
// and height.
std::string orientationFilters(const int32_t* m, bool& swapsAxes) {
    swapsAxes = false;
    if (!m) return {};
    double theta = -std::round(av_display_rotation_get(m));
    if (std::isnan(theta)) return {};
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) {
        swapsAxes = true;
        return m[3] > 0 ? "transpose=cclock_flip" : "transpose=clock";
    }
    if (std::fabs(theta - 270) < 1.0) {
        swapsAxes = true;
        return m[3] < 0 ? "transpose=clock_flip" : "transpose=cclock";
    }
    if (std::fabs(theta - 180) < 1.0) {
        std::string f;
        if (m[0] < 0) f = "hflip";
        if (m[4] < 0) f += f.empty() ? "vflip" : ",vflip";
        return f;
    }
    if (std::fabs(theta) < 1.0 && m[4] < 0) return "vflip";
    return {};
}

// HDR (PQ or HLG) to SDR BT.709, as the ffmpeg tool's usual recipe does it:
// to linear light, to BT.709 primaries in floating point, the Hable curve,
// then BT.709's transfer and matrix in limited range. A player shows such a
// clip this way; converted straight to 8 bits it would look washed out.
constexpr const char* kToneMap =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

bool isHdr(const AVFrame& first) {
    return first.color_trc == AVCOL_TRC_SMPTE2084 || first.color_trc == AVCOL_TRC_ARIB_STD_B67;
}

bool isInterlaced(const AVStream& stream, const AVFrame& first) {
    switch (stream.codecpar->field_order) {
        case AV_FIELD_TT:
        case AV_FIELD_BB:
        case AV_FIELD_TB:
        case AV_FIELD_BT:
            return true;
        default:
            return first.interlaced_frame != 0;
    }
}

// A pixel more than this many times wider than high (or higher than wide)
// is no aspect a file means: it is taken as square.
constexpr int64_t kMostPixelStretch = 10;

// The aspect in lowest terms; 1:1 for none stated (0/1, 0/0), negative or
// absurd.
AVRational pixelAspectOf(AVRational sar) {
    AVRational reduced{1, 1};
    if (sar.num <= 0 || sar.den <= 0) return reduced;
    av_reduce(&reduced.num, &reduced.den, sar.num, sar.den, INT32_MAX);
    if (reduced.num <= 0 || reduced.den <= 0 || reduced.num > kMostPixelStretch * reduced.den ||
        reduced.den > kMostPixelStretch * reduced.num)
        return {1, 1};
    return reduced;
}

}  // namespace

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
    // Conversions libavfilter inserts scale as the ffmpeg tool's do.
    graph->scale_sws_opts = av_strdup("flags=bicubic");
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(like.format));
    if (!format || like.width <= 0 || like.height <= 0) return false;
    const AVRational sar = like.sample_aspect_ratio.num > 0 && like.sample_aspect_ratio.den > 0
                               ? like.sample_aspect_ratio
                               : AVRational{1, 1};
    const std::string args = "video_size=" + std::to_string(like.width) + "x" +
                             std::to_string(like.height) + ":pix_fmt=" + format +
                             ":time_base=1/25:pixel_aspect=" + std::to_string(sar.num) + "/" +
                             std::to_string(sar.den);
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    if (avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                     nullptr, graph.get()) < 0 ||
        avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph.get()) < 0)
        return false;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool made = false;
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = in;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = out;
        made = outputs->name && inputs->name &&
               avfilter_graph_parse_ptr(graph.get(), m_chain.c_str(), &inputs, &outputs, nullptr) >=
                   0 &&
               avfilter_graph_config(graph.get(), nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!made) return false;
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
