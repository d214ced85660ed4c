#pragma once
// The clips the reader suite runs on, made with the ffmpeg command-line tool
// on first use and kept (with a reference decode by the same tool) in
// $MOVIRA_TEST_CLIPS, or a temporary folder, for the other test processes.

#include <clips.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace readertest {

struct ReaderClip {
    std::string name;  // also the file name, without extension
    testsupport::ClipSpec spec;
    // Losslessly coded: every decoded frame equals drawFrame's picture.
    bool isLossless = false;
    // When set, the clip made as above is cut at this time (seconds) by
    // copying packets: an MP4 edit list then hides the frames before it
    // that the cut had to keep for decoding.
    std::string cutAt;
};

// Every kind of clip the reader must read frame-accurately.
const std::vector<ReaderClip>& readerClips();
const ReaderClip& clipNamed(const std::string& name);

// The clip's file, made when missing.
std::filesystem::path clipPath(const ReaderClip& clip);

// Every frame of a full decode by the ffmpeg tool, in the bitmap layout
// (bottom row first, B, G, R, rows padded to 4 bytes).
struct Reference {
    int width = 0;
    int height = 0;
    int frames = 0;
    std::vector<std::vector<uint8_t>> bitmaps;
};
const Reference& referenceOf(const ReaderClip& clip);

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);

}  // namespace readertest
