#pragma once
// Owners for the FFmpeg objects Movira holds: each is released exactly once,
// by the matching FFmpeg call, whatever path leaves the scope.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace movira {

struct FormatContextCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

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

}  // namespace movira
