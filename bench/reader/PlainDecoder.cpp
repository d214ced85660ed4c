/*
 * Decodes the video stream of a file from start to end with plain FFmpeg calls, optionally through
 * a filter graph, and hands each picture to a callback as a converted bitmap. Packets go to the
 * decoder when it asks for more, its frames go straight to the converter or through the graph, and
 * both are drained once the input ends. The graph is built from the first decoded frame, and one
 * bitmap buffer serves the whole run.
 */
#include "PlainDecoder.h"

// Movira's own owners and converter, compiled in here (the library keeps
// its symbols to itself): the yardstick converts exactly as Movira does, so
// the comparison measures the reading alone.
#include "BitmapConverter.h"
#include "FfmpegPtr.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace readerbench {

namespace {

// avfilter_graph_free wants the address of a pointer, which the by-value parameter supplies. It
// frees the filters in the graph too, so the in and out contexts are valid just as long as the
// graph.
struct GraphFreer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;

// buffer -> filters -> buffersink for frames like `like`, as the ffmpeg
// tool's filter examples set it up.
GraphPtr makeGraph(const AVFrame& like, const std::string& filters, AVFilterContext*& in,
                   AVFilterContext*& out) {
    GraphPtr graph(avfilter_graph_alloc());
    // The source must know the frames before any arrive, for example
    // "video_size=3840x2160:pix_fmt=yuv420p:time_base=1/25:pixel_aspect=1/1".
    const std::string args =
        "video_size=" + std::to_string(like.width) + "x" + std::to_string(like.height) +
        ":pix_fmt=" + av_get_pix_fmt_name(static_cast<AVPixelFormat>(like.format)) +
        ":time_base=1/25:pixel_aspect=1/1";
    if (!graph ||
        avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                     nullptr, graph.get()) < 0 ||
        avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph.get()) < 0)
        return nullptr;
    // Named from the filter text's side: the source's open output feeds the text's "in", and its
    // "out" feeds the sink's open input. Swapping them would leave the ends unlinked.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = in;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    const bool made =
        avfilter_graph_parse_ptr(graph.get(), filters.c_str(), &inputs, &outputs, nullptr) >= 0 &&
        avfilter_graph_config(graph.get(), nullptr) >= 0;
    // Parsing may leave entries in both lists, so they are freed whether or not it worked.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return made ? std::move(graph) : nullptr;
}

}  // namespace

// Returns the number of pictures handed out, or -1 when opening or filtering fails, which may be
// after some were delivered. The callback gets numbers from 0 and a bitmap that the next picture
// overwrites, so it must copy what it wants to keep.
int decodeAll(const std::filesystem::path& path,
              const std::function<void(int, const std::vector<uint8_t>&)>& onFrame,
              const std::string& filters) {
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) return -1;
    movira::FormatContextPtr format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return -1;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return -1;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    movira::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), par);
    // Zero lets FFmpeg choose the number of threads; it takes effect because it is set before
    // avcodec_open2.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;

    movira::PacketPtr pkt(av_packet_alloc());
    movira::FramePtr frame(av_frame_alloc());
    movira::FramePtr filtered(av_frame_alloc());
    GraphPtr graph;
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    // Every frame at the first frame's size, as Movira hands them out.
    movira::BitmapConverter converter;
    std::vector<uint8_t> bitmap;
    int count = 0;
    const auto convert = [&](const AVFrame& picture) {
        if (count == 0) {
            converter.setSize(picture.width, picture.height);
            bitmap.resize(
                size_t{movira::BitmapConverter::rowBytes(static_cast<uint32_t>(picture.width))} *
                static_cast<size_t>(picture.height));
        }
        converter.convert(picture, bitmap.data());
        onFrame(count++, bitmap);
    };
    bool inputEnded = false;
    for (;;) {
        const int r = avcodec_receive_frame(ctx.get(), frame.get());
        if (r == 0) {
            if (filters.empty()) {
                convert(*frame);
            } else {
                // Built here because the source needs the size and pixel format of a real frame.
                if (!graph && !(graph = makeGraph(*frame, filters, in, out))) return -1;
                if (av_buffersrc_add_frame(in, frame.get()) < 0) return -1;
                // One frame in may give none, one or several out, depending on the filters, so the
                // sink is emptied each time.
                while (av_buffersink_get_frame(out, filtered.get()) >= 0) {
                    convert(*filtered);
                    av_frame_unref(filtered.get());
                }
            }
            av_frame_unref(frame.get());
        } else if (r == AVERROR(EAGAIN) && !inputEnded) {
            bool sent = false;
            // Reads past packets of other streams until one of the video's has been sent.
            while (!sent && av_read_frame(format.get(), pkt.get()) >= 0) {
                if (pkt->stream_index == stream) {
                    avcodec_send_packet(ctx.get(), pkt.get());
                    sent = true;
                }
                av_packet_unref(pkt.get());
            }
            if (!sent) {
                // A null packet tells the decoder to give up the frames it still holds, delayed by
                // reordering or threading; without it the last ones would be missing from the
                // count.
                avcodec_send_packet(ctx.get(), nullptr);
                inputEnded = true;
            }
        } else if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) {
            break;
        }
    }
    // The filters hold their last frames until told the stream ended.
    if (graph && av_buffersrc_add_frame(in, nullptr) >= 0) {
        while (av_buffersink_get_frame(out, filtered.get()) >= 0) {
            convert(*filtered);
            av_frame_unref(filtered.get());
        }
    }
    return count;
}

}  // namespace readerbench
