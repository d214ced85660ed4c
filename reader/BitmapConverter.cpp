#include "BitmapConverter.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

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
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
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

// The scaler writes whole blocks of pixels (8 or 16 and more) at a row's end
// and, when a row has no room for the last block, leaves that block out.
// Its rows therefore get the width rounded up to this many pixels, plus a
// block, and start at this alignment, as in a frame FFmpeg allocates.
constexpr int kRowAlign = 64;

void BitmapConverter::setSize(int width, int height) {
    if (width != m_width || height != m_height) {
        m_scale.reset();
        m_rows.reset();
    }
    m_width = width;
    m_height = height;
}

bool BitmapConverter::makeRows() {
    if (m_rows) return true;
    if (m_width <= 0 || m_height <= 0) return false;
    const int64_t pixels = (int64_t{m_width} + 2 * kRowAlign - 1) / kRowAlign * kRowAlign;
    const int64_t stride = (pixels * 3 + kRowAlign - 1) / kRowAlign * kRowAlign;
    // Two rows more: a converter working on pairs of rows may touch one.
    const int64_t bytes = stride * (int64_t{m_height} + 2);
    if (stride > INT32_MAX || bytes > INT32_MAX) return false;
    m_rows.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes))));
    if (!m_rows) return false;
    m_rowStride = static_cast<int>(stride);
    return true;
}

bool BitmapConverter::convert(const AVFrame& frame, uint8_t* bitmap) {
    // One context while the frames keep their size, format and colours.
    const Source source{frame.width, frame.height, frame.format, frame.colorspace,
                        frame.color_range};
    if (!m_scale || !(source == m_source)) {
        m_scale = makeContext(frame, m_width, m_height);
        m_source = source;
    }
    if (!m_scale || !makeRows()) return false;
    // Converted into rows with room to spare, then copied row by row into
    // the tight bitmap rows, bottom row first: the scaler never writes
    // outside the caller's rows nor leaves their last pixels out.
    uint8_t* dst[4] = {m_rows.get(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {m_rowStride, 0, 0, 0};
    if (sws_scale(m_scale.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride) !=
        m_height)
        return false;
    const size_t stride = rowBytes(static_cast<uint32_t>(m_width));
    const size_t used = static_cast<size_t>(m_width) * 3;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = bitmap + static_cast<size_t>(m_height - 1 - y) * stride;
        std::memcpy(row, m_rows.get() + static_cast<size_t>(y) * m_rowStride, used);
        // The padding is part of the handed-out bytes: keep it defined.
        std::memset(row + used, 0, stride - used);
    }
    return true;
}

}  // namespace movira
