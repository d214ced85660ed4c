#pragma once
// Clips for checking that a reader hands out exactly frame n, whatever the
// order of access: the structures people film and export (open and closed
// groups of pictures of many lengths, B-frames, hidden frames, variable
// frame rate, a last group cut short), each small and made at test time
// with the ffmpeg command-line tool, and the reference: a full decode of the
// same file by that tool, one digest per frame.
//
// A white bar moves across colour bars, so a frame never has the same
// digest as its neighbours; referenceDecode() checks that.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ExactClip {
    std::string name;       // unique, also part of the file name
    std::string container;  // file extension: mp4, avi, mkv, webm, mpg
    int width = 64;
    int height = 48;
    int frames = 150;
    // ffmpeg options between the source and the output file: codec, key
    // frame interval, B-frames, filters.
    std::string codecArgs;
};

// The table; every name is unique.
const std::vector<ExactClip>& exactClips();
const ExactClip& exactClipNamed(const std::string& name);

// The folder where made clips and references are kept for other test
// processes: $TAMBER_TEST_CLIPS when set, else a folder of this process.
std::filesystem::path sharedClipFolder();

// The clip's file in sharedClipFolder(), made when missing (processes that
// run at once never see half a file). Throws std::runtime_error when ffmpeg
// fails.
std::filesystem::path exactClipPath(const ExactClip& clip);

// A frame's digest: its width x 3 bytes per row from the top row down,
// B, G, R; rows stride bytes apart (negative for a bottom-up image whose
// first argument is the top row's address). Padding does not count.
uint64_t frameDigest(const uint8_t* topRow, int width, int height, std::ptrdiff_t stride);

// The digest of a frame in the bitmap layout Movira hands out (bottom row
// first, rows padded to a multiple of 4 bytes).
uint64_t bitmapDigest(const uint8_t* bitmap, int width, int height);

// What the ffmpeg tool's full decode of a file yields, converted to bgr24.
struct ReferenceDecode {
    int width = 0;
    int height = 0;
    std::vector<uint64_t> digests;  // one per frame, in display order
};

// Options of the ffmpeg tool for a reference decode: those before the
// input (e.g. "-autorotate 0") and those after it (e.g. "-vf bwdif").
struct DecodeOptions {
    std::string input;
    std::string output;
};

// Every frame of a full decode by the ffmpeg tool, converted to bgr24 at
// the given size: packed rows, top row first. Throws std::runtime_error
// when the decode fails.
std::vector<std::vector<uint8_t>> decodeToBgr(const std::filesystem::path& file, int width,
                                              int height, const DecodeOptions& options = {});

// Decodes the file with `ffmpeg -i file -fps_mode passthrough -f rawvideo
// -pix_fmt bgr24` (every frame the decoder yields, none dropped or
// repeated) at the given size, with the options given. The digests are kept
// beside the file. Throws std::runtime_error when the decode fails or two
// neighbouring frames are alike (the clip could not tell a frame from its
// neighbour).
const ReferenceDecode& referenceDecode(const std::filesystem::path& file, int width, int height,
                                       const DecodeOptions& options = {});

// The reference decode of a table clip.
const ReferenceDecode& referenceDecode(const ExactClip& clip);

// The orders of access every reader of these clips must survive: the
// frames asked for, in turn, for a clip of `count` frames (some more than
// once).
struct AccessOrder {
    const char* name;
    std::vector<unsigned> (*frames)(unsigned count);
};
const std::vector<AccessOrder>& accessOrders();
// The order of that name ("forwards", "backwards", "backward_jumps",
// "random"); throws std::runtime_error for another name.
const AccessOrder& accessOrder(const std::string& name);

}  // namespace testsupport
