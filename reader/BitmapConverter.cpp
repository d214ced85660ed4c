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

bool isFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

void BitmapConverter::setSize(int width, int height) {
    m_width = width;
    m_height = height;
}

bool BitmapConverter::convert(const AVFrame& frame, uint8_t* bitmap) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Reuses the context while the frames keep their size and format.
    SwsContext* scale =
        sws_getCachedContext(m_scale.release(), frame.width, frame.height, format, m_width,
                             m_height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_scale.reset(scale);
    if (!scale) return false;
    if (isYuv(format) && (scale != m_detailsFor || frame.colorspace != m_colorspace ||
                          frame.color_range != m_range)) {
        // The matrix and range the stream declares (BT.601 limited range
        // when it declares none), as players show it.
        const int fullRange =
            frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(format) ? 1 : 0;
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
        if (sws_getColorspaceDetails(scale, &inv, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(scale, sws_getCoefficients(matrix), fullRange, table, dstRange,
                                     brightness, contrast, saturation);
        }
        m_detailsFor = scale;
        m_colorspace = frame.colorspace;
        m_range = frame.color_range;
    }
    // Bottom row first: write upwards from the last row.
    const int stride = static_cast<int>(rowBytes(static_cast<uint32_t>(m_width)));
    uint8_t* dst[4] = {bitmap + static_cast<size_t>(m_height - 1) * stride, nullptr, nullptr,
                       nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    return sws_scale(scale, frame.data, frame.linesize, 0, frame.height, dst, dstStride) ==
           m_height;
}

}  // namespace movira
