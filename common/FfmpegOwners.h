#pragma once
// Owners for the FFmpeg objects the libraries and the converter hold: each
// is released exactly once, by the matching FFmpeg call, whatever path
// leaves the scope. Header-only and internal; the user links FFmpeg itself.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace tamber {

// An input format context (closed with avformat_close_input).
struct FormatContextCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

// An I/O context opened by avio_open.
struct IoContextCloser {
    void operator()(AVIOContext* c) const { avio_closep(&c); }
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextCloser>;

struct CodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

struct ScaleContextFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextFreer>;

struct FilterGraphFreer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;

}  // namespace tamber
