#include "FilmedChain.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <utility>

namespace prepare {

namespace {

const int32_t* displayMatrixOf(const AVStream& stream, const AVFrame& frame) {
    // The frames' own matrix (a codec's orientation message) comes first.
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
        sd && sd->size >= sizeof(int32_t) * 9)
        return reinterpret_cast<const int32_t*>(sd->data);
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= sizeof(int32_t) * 9 ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

// The rotation rounded to whole degrees as the ffmpeg tool reads it; quarter
// turns and flips only (another angle stays as stored, as Movira shows it).
std::string orientationFilters(const int32_t* m, bool& swapsAxes) {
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

constexpr const char* kToneMap =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

bool isInterlaced(const AVStream& stream, const AVFrame& first) {
    switch (stream.codecpar->field_order) {
        case AV_FIELD_TT:
        case AV_FIELD_BB:
        case AV_FIELD_TB:
        case AV_FIELD_BT:
            return true;
        default:
            return first.interlaced_frame != 0;
    }
}

// A pixel more than this many times wider than high (or higher than wide)
// is no aspect a file means: it is taken as square, as Movira takes it.
constexpr int64_t kMostPixelStretch = 10;

AVRational pixelAspectOf(AVRational sar) {
    AVRational reduced{1, 1};
    if (sar.num <= 0 || sar.den <= 0) return reduced;
    av_reduce(&reduced.num, &reduced.den, sar.num, sar.den, INT32_MAX);
    if (reduced.num <= 0 || reduced.den <= 0 || reduced.num > kMostPixelStretch * reduced.den ||
        reduced.den > kMostPixelStretch * reduced.num)
        return {1, 1};
    return reduced;
}

void append(std::string& chain, const std::string& filter) {
    if (filter.empty()) return;
    if (!chain.empty()) chain += ',';
    chain += filter;
}

int roundedScale(int size, int num, int den) {
    const auto scaled = static_cast<int>(av_rescale_rnd(size, num, den, AV_ROUND_NEAR_INF));
    return scaled < 1 ? 1 : scaled;
}

}  // namespace

FilmedChain ChooseFilmedChain(const AVStream& stream, const AVFrame& first) {
    FilmedChain chain;
    std::string& f = chain.filters;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first.format));
    chain.hasAlpha = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    if (isInterlaced(stream, first)) {
        append(f, "bwdif=mode=send_frame");
        chain.isDeinterlaced = true;
    }
    if (first.color_trc == AVCOL_TRC_SMPTE2084 || first.color_trc == AVCOL_TRC_ARIB_STD_B67)
        append(f, kToneMap);
    bool swapsAxes = false;
    append(f, orientationFilters(displayMatrixOf(stream, first), swapsAxes));
    int width = swapsAxes ? first.height : first.width;
    int height = swapsAxes ? first.width : first.height;
    AVRational sar = pixelAspectOf(av_guess_sample_aspect_ratio(
        nullptr, const_cast<AVStream*>(&stream), const_cast<AVFrame*>(&first)));
    if (swapsAxes) std::swap(sar.num, sar.den);
    if (sar.num > sar.den)
        width = roundedScale(width, sar.num, sar.den);
    else if (sar.num < sar.den)
        height = roundedScale(height, sar.den, sar.num);
    if (sar.num != sar.den)
        append(f, "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                      ":flags=bicubic");
    append(f, "format=rgba");
    const int paddedWidth = (width + 3) & ~3;
    const int paddedHeight = (height + 3) & ~3;
    if (paddedWidth != width || paddedHeight != height) {
        append(f, "pad=" + std::to_string(paddedWidth) + ":" + std::to_string(paddedHeight) +
                      ":0:0:color=black@0");
        chain.isPadded = true;
    }
    append(f, "setsar=1");
    chain.width = paddedWidth;
    chain.height = paddedHeight;
    return chain;
}

}  // namespace prepare
