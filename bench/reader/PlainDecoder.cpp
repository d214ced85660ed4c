#include "PlainDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace readerbench {

namespace {

struct Closer {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
template <typename T>
using Owned = std::unique_ptr<T, Closer>;

// Same conversion as Movira's: the stream's matrix and range, BT.601
// limited range when it declares none.
void convert(SwsContext*& sws, const AVFrame& f, std::vector<uint8_t>& bitmap) {
    const auto format = static_cast<AVPixelFormat>(f.format);
    sws = sws_getCachedContext(sws, f.width, f.height, format, f.width, f.height, AV_PIX_FMT_BGR24,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3) {
        int *inv, *table, srcRange, dstRange, brightness, contrast, saturation;
        sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation);
        const bool full = f.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                          format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
        const int matrix = f.colorspace == AVCOL_SPC_RGB || f.colorspace == AVCOL_SPC_UNSPECIFIED
                               ? SWS_CS_DEFAULT
                               : f.colorspace;
        sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full, table, dstRange,
                                 brightness, contrast, saturation);
    }
    const int stride = (f.width * 3 + 3) & ~3;
    bitmap.resize(static_cast<size_t>(stride) * f.height);
    uint8_t* dst[4] = {bitmap.data() + static_cast<size_t>(f.height - 1) * stride};
    const int dstStride[4] = {-stride};
    sws_scale(sws, f.data, f.linesize, 0, f.height, dst, dstStride);
}

}  // namespace

int decodeAll(const std::filesystem::path& path,
              const std::function<void(int, const std::vector<uint8_t>&)>& onFrame) {
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) return -1;
    Owned<AVFormatContext> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return -1;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return -1;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    Owned<AVCodecContext> ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), par);
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;

    Owned<AVPacket> pkt(av_packet_alloc());
    Owned<AVFrame> frame(av_frame_alloc());
    SwsContext* sws = nullptr;
    std::vector<uint8_t> bitmap;
    int count = 0;
    bool inputEnded = false;
    for (;;) {
        const int r = avcodec_receive_frame(ctx.get(), frame.get());
        if (r == 0) {
            convert(sws, *frame, bitmap);
            onFrame(count++, bitmap);
            av_frame_unref(frame.get());
        } else if (r == AVERROR(EAGAIN) && !inputEnded) {
            bool sent = false;
            while (!sent && av_read_frame(format.get(), pkt.get()) >= 0) {
                if (pkt->stream_index == stream) {
                    avcodec_send_packet(ctx.get(), pkt.get());
                    sent = true;
                }
                av_packet_unref(pkt.get());
            }
            if (!sent) {
                avcodec_send_packet(ctx.get(), nullptr);
                inputEnded = true;
            }
        } else if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) {
            break;
        }
    }
    sws_freeContext(sws);
    return count;
}

}  // namespace readerbench
