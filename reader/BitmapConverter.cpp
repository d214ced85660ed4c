#include "BitmapConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace movira {

namespace {

bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 &&
           d->nb_components >= 3;
}

// The limited-range twin of a full-range (YUVJ) format, or the format
// itself. libswscale only takes the twin (it warns about the other); the
// full range is set on the context instead.
AVPixelFormat withoutJpegRange(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// A context from the source to BGR at width x height, with the matrix and
// range the stream declares (BT.601 limited range when it declares none),
// as players show it. Null when the format cannot be converted.
ScaleContextPtr makeContext(const AVFrame& frame, int width, int height) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixelFormat twin = withoutJpegRange(format);
    ScaleContextPtr scale(sws_getContext(frame.width, frame.height, twin, width, height,
                                         AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale || !isYuv(format)) return scale;
    const int fullRange = frame.color_range == AVCOL_RANGE_JPEG || twin != format ? 1 : 0;
    const int matrix =
        frame.colorspace == AVCOL_SPC_RGB || frame.colorspace == AVCOL_SPC_UNSPECIFIED
            ? SWS_CS_DEFAULT
            : frame.colorspace;
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scale.get(), &inv, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) >= 0) {
        sws_setColorspaceDetails(scale.get(), sws_getCoefficients(matrix), fullRange, table,
                                 dstRange, brightness, contrast, saturation);
    }
    return scale;
}

}  // namespace

void BitmapConverter::setSize(int width, int height) {
    if (width != m_width || height != m_height) m_scale.reset();
    m_width = width;
    m_height = height;
}

bool BitmapConverter::convert(const AVFrame& frame, uint8_t* bitmap) {
    // One context while the frames keep their size, format and colours.
    const Source source{frame.width, frame.height, frame.format, frame.colorspace,
                        frame.color_range};
    if (!m_scale || !(source == m_source)) {
        m_scale = makeContext(frame, m_width, m_height);
        m_source = source;
    }
    if (!m_scale) return false;
    // Bottom row first: write upwards from the last row.
    const int stride = static_cast<int>(rowBytes(static_cast<uint32_t>(m_width)));
    uint8_t* dst[4] = {bitmap + static_cast<size_t>(m_height - 1) * stride, nullptr, nullptr,
                       nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    return sws_scale(m_scale.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride) ==
           m_height;
}

}  // namespace movira
