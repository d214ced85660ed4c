#pragma once
// How a stream's stored frames are read as the picture as filmed, for every
// part that shows or rewrites a clip (Movira's frames, the HAP converter's
// file), so that all of them agree. Header-only and internal; the user links
// libavformat, libavfilter and libavutil itself.
//
// Orientation: the display matrix is read as the ffmpeg tool reads it by
// default, the rotation rounded to whole degrees, quarter turns done by
// transposing, a mirror image by its flip; another angle is left as stored.
// HDR: a PQ or HLG transfer is tone-mapped to SDR BT.709. Interlacing: a
// stream flagged interlaced (its field order, or frame 0's flags).

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdint>
#include <string>

namespace tamber::filmed {

// The frames' own display matrix (a codec's orientation message) first,
// else the stream's; null for none.
inline const int32_t* displayMatrixOf(const AVStream& stream, const AVFrame& frame) {
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
        sd && sd->size >= sizeof(int32_t) * 9)
        return reinterpret_cast<const int32_t*>(sd->data);
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= sizeof(int32_t) * 9 ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

// The filters that turn the picture upright (empty for none), and whether
// they swap width and height.
inline std::string orientationFilters(const int32_t* m, bool& swapsAxes) {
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
inline constexpr const char* kToneMap =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

inline bool isHdr(const AVFrame& first) {
    return first.color_trc == AVCOL_TRC_SMPTE2084 || first.color_trc == AVCOL_TRC_ARIB_STD_B67;
}

inline bool isInterlaced(const AVStream& stream, const AVFrame& first) {
    switch (stream.codecpar->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_BB:
    case AV_FIELD_TB:
    case AV_FIELD_BT: return true;
    default: return first.interlaced_frame != 0;
    }
}

// A pixel more than this many times wider than high (or higher than wide)
// is no aspect a file means: it is taken as square.
inline constexpr int64_t kMostPixelStretch = 10;

// The aspect in lowest terms; 1:1 for none stated (0/1, 0/0), negative or
// absurd.
inline AVRational pixelAspectOf(AVRational sar) {
    AVRational reduced{1, 1};
    if (sar.num <= 0 || sar.den <= 0) return reduced;
    av_reduce(&reduced.num, &reduced.den, sar.num, sar.den, INT32_MAX);
    if (reduced.num <= 0 || reduced.den <= 0 || reduced.num > kMostPixelStretch * reduced.den ||
        reduced.den > kMostPixelStretch * reduced.num)
        return {1, 1};
    return reduced;
}

// Sets graph up to take frames like `like` (timestamps in timeBase) through
// chain (filters in avfilter_graph_parse_ptr's syntax): a buffer source
// (in) and a buffer sink (out) around the chain, conversions it inserts
// scaling as the ffmpeg tool's do, configured. False when any step fails.
inline bool setUpChain(AVFilterGraph* graph, const AVFrame& like, AVRational timeBase,
                       const std::string& chain, AVFilterContext*& in, AVFilterContext*& out) {
    graph->scale_sws_opts = av_strdup("flags=bicubic");
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(like.format));
    if (!graph->scale_sws_opts || !format || like.width <= 0 || like.height <= 0) return false;
    const AVRational sar = like.sample_aspect_ratio.num > 0 && like.sample_aspect_ratio.den > 0
                               ? like.sample_aspect_ratio
                               : AVRational{1, 1};
    const std::string args =
        "video_size=" + std::to_string(like.width) + "x" + std::to_string(like.height) +
        ":pix_fmt=" + format + ":time_base=" + std::to_string(timeBase.num) + "/" +
        std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
        std::to_string(sar.den);
    if (avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                     nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph) < 0)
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
               avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
               avfilter_graph_config(graph, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return made;
}

}  // namespace tamber::filmed
