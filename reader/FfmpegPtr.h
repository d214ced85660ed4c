#pragma once
// Owners for the FFmpeg objects Movira holds (common/FfmpegOwners.h): each is
// released exactly once, by the matching FFmpeg call, whatever path leaves
// the scope.

#include "FfmpegOwners.h"

namespace movira {

using tamber::CodecContextPtr;
using tamber::FormatContextPtr;
using tamber::FramePtr;
using tamber::IoContextPtr;
using tamber::PacketPtr;
using tamber::ScaleContextPtr;

}  // namespace movira
