#pragma once
// Clips that show the picture as filmed only when a reader turns them
// upright (a display matrix), deinterlaces them (bwdif, one frame per
// stored frame) or converts them in the colours they declare, each small and
// made at test time with the ffmpeg command-line tool; and how that tool
// renders them as filmed (its default -autorotate, the filters below) and
// as stored (-autorotate 0, no filter).

#include <optional>
#include <string>
#include <vector>

#include "ExactClips.h"
#include "clips.h"

namespace testsupport {

struct FilmedClip {
    ExactClip stored;  // the file as encoded (size: the stored picture's)
    std::optional<DisplayMatrix> matrix;
    std::string fieldOrder;  // what ffprobe must report; empty: not checked
    std::string filters;     // the reference's -vf (empty: none)
    unsigned sarNum = 1;     // the upright picture's pixel aspect
    unsigned sarDen = 1;
    bool isTurned() const { return matrix && (*matrix)[0] == 0; }
    int width() const { return isTurned() ? stored.height : stored.width; }
    int height() const { return isTurned() ? stored.width : stored.height; }
};

// Display matrices of a turn clockwise (to show upright) and of a mirror.
constexpr DisplayMatrix kTurn90 = kPhoneQuarterTurn;
constexpr DisplayMatrix kTurn180 = {-kMatrixOne, 0, 0, 0, -kMatrixOne, 0, 0, 0, 1 << 30};
constexpr DisplayMatrix kTurn270 = {0, -kMatrixOne, 0, kMatrixOne, 0, 0, 0, 0, 1 << 30};
constexpr DisplayMatrix kMirror = {-kMatrixOne, 0, 0, 0, kMatrixOne, 0, 0, 0, 1 << 30};
constexpr DisplayMatrix kTurn90Mirrored = {0, kMatrixOne, 0, kMatrixOne, 0, 0, 0, 0, 1 << 30};

// Every kind: turns and flips, pixel aspects, interlaced H.264 and MPEG-2
// of either field order, full-range MJPEG, BT.601, BT.709, 10-bit BT.2020,
// HDR. Every name is unique; each clip holds 30 frames.
const std::vector<FilmedClip>& filmedClips();
// The clip of that name; throws std::runtime_error for another name.
const FilmedClip& filmedClipNamed(const std::string& name);

// The clip's file in sharedClipFolder(), made when missing, its display
// matrix written (a copy of a table clip with fewer frames is a file of its
// own). Throws std::runtime_error when ffmpeg fails or the file
// is not of the field order the clip asks for.
std::filesystem::path filmedClipPath(const FilmedClip& clip);

// The ffmpeg tool's options for the picture as filmed, and as stored.
DecodeOptions filmedOptions(const FilmedClip& clip);
DecodeOptions storedOptions();

// The tool's rendering as filmed (at the upright size), and as stored.
const ReferenceDecode& filmedReference(const FilmedClip& clip);
const ReferenceDecode& storedReference(const FilmedClip& clip);

}  // namespace testsupport
