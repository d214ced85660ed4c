#pragma once
// What the converter's tests share: fixtures copied into a folder of the
// test's own (outputs land beside their input), the converter run on them,
// and what the ffmpeg tools say of the result.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Prepare.h"

namespace preparetest {

// Copies file into dir under name (the extension kept when name has none).
std::filesystem::path copyInto(const std::filesystem::path& file, const std::filesystem::path& dir,
                               const std::string& name);

// A small H.264 MP4 of testsupport::makeClip's numbered frames (64 x 48)
// in dir/name.mp4.
std::filesystem::path smallClip(const std::filesystem::path& dir, const std::string& name,
                                int frames = 12);

// Prepare() of input without cancel or progress.
prepare::Outcome prepareFile(const std::filesystem::path& input,
                             prepare::Quality quality = prepare::Quality::Standard);

// ffprobe's value of one entry of the first video stream ("codec_tag_string",
// "width", ...); empty when ffprobe fails.
std::string probe(const std::filesystem::path& file, const std::string& entry);

// Every frame of a full decode by the ffmpeg tool as packed pixels of the
// given format ("bgr24", "rgba"), with the tool's options after the input.
std::vector<std::vector<uint8_t>> decodeFrames(const std::filesystem::path& file, int width,
                                               int height, const std::string& pixelFormat,
                                               const std::string& outputOptions = "");

// Root mean square of the differences of the bytes of the top-left
// width x height pixels of
// two packed pictures (bytesPerPixel each) whose rows are strideA and
// strideB pixels long.
double rmsDifference(const std::vector<uint8_t>& a, int strideA, const std::vector<uint8_t>& b,
                     int strideB, int width, int height, int bytesPerPixel);

}  // namespace preparetest
