#pragma once
// Owners of the FFmpeg objects the converter holds, each released once by
// its matching call: the shared ones of common/, and the two only it has.

#include "FfmpegOwners.h"

namespace prepare {

using tamber::CodecContextPtr;
using tamber::FramePtr;
using tamber::PacketPtr;
using GraphPtr = tamber::FilterGraphPtr;
using InputPtr = tamber::FormatContextPtr;

// An output format context (its I/O context is owned elsewhere).
struct OutputFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFreer>;

// An I/O context of our own callbacks; its buffer goes with it.
struct IoFreer {
    void operator()(AVIOContext* c) const {
        if (!c) return;
        av_freep(&c->buffer);
        avio_context_free(&c);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;

}  // namespace prepare
