/*
 * Decodes a file's best video stream from start to end and passes each picture, converted to a
 * bitmap, to a callback. The loop asks the decoder for a frame first and reads more of the file
 * only when none is ready. One bitmap buffer, sized at the first frame, serves the whole run.
 */
#include "PlainDecoder.h"

// Movira's own owners and converter, compiled in here (the library keeps
// its symbols to itself): the yardstick converts exactly as Movira does, so
// the comparison measures the reading alone.
#include "BitmapConverter.h"
#include "FfmpegPtr.h"

namespace readerbench {

int decodeAll(const std::filesystem::path& path,
              const std::function<void(int, const std::vector<uint8_t>&)>& onFrame) {
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) return -1;
    // Wrapped only after a successful open: on failure libavformat frees the context itself.
    movira::FormatContextPtr format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return -1;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return -1;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    movira::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), par);
    // 0 lets libavcodec pick the thread count; both thread settings must be in place before
    // avcodec_open2.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;

    movira::PacketPtr pkt(av_packet_alloc());
    movira::FramePtr frame(av_frame_alloc());
    // Every frame at the first frame's size, as Movira hands them out.
    movira::BitmapConverter converter;
    std::vector<uint8_t> bitmap;
    int count = 0;
    bool inputEnded = false;
    for (;;) {
        const int r = avcodec_receive_frame(ctx.get(), frame.get());
        if (r == 0) {
            if (count == 0) {
                converter.setSize(frame->width, frame->height);
                bitmap.resize(
                    size_t{movira::BitmapConverter::rowBytes(static_cast<uint32_t>(frame->width))} *
                    static_cast<size_t>(frame->height));
            }
            converter.convert(*frame, bitmap.data());
            // The callback sees the buffer that the next frame overwrites, so it must copy what it
            // wants to keep. The first index is 0.
            onFrame(count++, bitmap);
            av_frame_unref(frame.get());
        } else if (r == AVERROR(EAGAIN) && !inputEnded) {
            bool sent = false;
            // Skips packets of other streams until one for the decoder is sent; each packet read
            // is unreferenced either way.
            while (!sent && av_read_frame(format.get(), pkt.get()) >= 0) {
                if (pkt->stream_index == stream) {
                    avcodec_send_packet(ctx.get(), pkt.get());
                    sent = true;
                }
                av_packet_unref(pkt.get());
            }
            if (!sent) {
                // A null packet starts draining: frames held back for reordering or by frame
                // threads still come out, then AVERROR_EOF ends the loop.
                avcodec_send_packet(ctx.get(), nullptr);
                inputEnded = true;
            }
        } else if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) {
            break;
        }
    }
    return count;
}

}  // namespace readerbench
