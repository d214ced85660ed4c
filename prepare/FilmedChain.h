#pragma once
// The filters that turn a clip's stored frames into the picture as filmed,
// in the RGBA the HAP encoder takes, at a size HAP can store.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace prepare {

struct FilmedChain {
    std::string filters;  // for avfilter_graph_parse_ptr, never empty
    int width = 0;        // of the frames it yields
    int height = 0;
    bool isDeinterlaced = false;
    bool isPadded = false;
    bool hasAlpha = false;
};

// The chain for the stream whose first decoded frame is first. In order:
// bwdif (one frame per frame) when the stream is flagged interlaced; HDR
// (PQ, HLG) tone-mapped to SDR BT.709; the display matrix's quarter turns
// and flips; stretched to square pixels (widened for a wide pixel, made
// taller for a tall one, so no detail is lost); RGBA; then transparent
// black edges on the right and at the bottom up to multiples of 4 (HAP's
// blocks are 4 x 4 pixels; padding keeps every pixel and the aspect exact
// where a stretch would change both). The same reading of the stream as
// Movira's, so the prepared clip shows as the original did.
FilmedChain ChooseFilmedChain(const AVStream& stream, const AVFrame& first);

}  // namespace prepare
