/*
 * Builds the text of a filter chain from the first decoded frame and works out the size of the
 * frames it will yield. Each step is appended in the order the filters run, while width and height
 * follow along in numbers, so the two must be changed together.
 */
#include "FilmedChain.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <utility>

#include "FilmedPicture.h"

namespace prepare {

namespace {

using namespace tamber::filmed;

void append(std::string& chain, const std::string& filter) {
    if (filter.empty()) return;
    if (!chain.empty()) chain += ',';
    chain += filter;
}

// Rounds to the nearest pixel and gives at least 1: 720 at 16/15 becomes 768.
int roundedScale(int size, int num, int den) {
    const auto scaled = static_cast<int>(av_rescale_rnd(size, num, den, AV_ROUND_NEAR_INF));
    return scaled < 1 ? 1 : scaled;
}

}  // namespace

FilmedChain ChooseFilmedChain(const AVStream& stream, const AVFrame& first) {
    FilmedChain chain;
    std::string& f = chain.filters;
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first.format));
    chain.hasAlpha = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    if (isInterlaced(stream, first)) {
        append(f, "bwdif=mode=send_frame");
        chain.isDeinterlaced = true;
    }
    if (isHdr(first)) append(f, kToneMap);
    bool swapsAxes = false;
    append(f, orientationFilters(displayMatrixOf(stream, first), swapsAxes));
    // A quarter turn exchanges the sides, so 1920 x 1080 continues as 1080 x 1920, and the pixel
    // aspect is inverted below to match.
    int width = swapsAxes ? first.height : first.width;
    int height = swapsAxes ? first.width : first.height;
    AVRational sar = pixelAspectOf(av_guess_sample_aspect_ratio(
        nullptr, const_cast<AVStream*>(&stream), const_cast<AVFrame*>(&first)));
    if (swapsAxes) std::swap(sar.num, sar.den);
    // Only one side grows: 720 x 480 with 8:9 pixels keeps its width and becomes 480 * 9 / 8 = 540
    // high.
    if (sar.num > sar.den)
        width = roundedScale(width, sar.num, sar.den);
    else if (sar.num < sar.den)
        height = roundedScale(height, sar.den, sar.num);
    if (sar.num != sar.den)
        append(f,
               "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic");
    append(f, "format=rgba");
    // Rounds up to a multiple of 4: 1918 gives 1920, and 1080 stays 1080.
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
