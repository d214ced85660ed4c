/*
 * Makes small inputs, runs the converter on them in-process and reads the results back through the
 * ffmpeg command-line tools. A test gets a clip from smallClip or copyInto, hands its path to
 * prepareFile, then asks probe for a stream entry or decodeFrames for pixels, which rmsDifference
 * can compare. A failed probe gives an empty string, whereas a failed decode throws.
 */
#include "PrepareSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "clips.h"

namespace preparetest {

namespace fs = std::filesystem;

fs::path copyInto(const fs::path& file, const fs::path& dir, const std::string& name) {
    fs::path target = dir / name;
    // A dot inside name counts as an extension: from clip.mp4, "a" becomes "a.mp4" but "a.b" stays
    // "a.b".
    if (!target.has_extension()) target += file.extension();
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
    return target;
}

fs::path smallClip(const fs::path& dir, const std::string& name, int frames) {
    testsupport::ClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = frames;
    spec.container = "mp4";
    spec.codecArgs = "-c:v libx264 -pix_fmt yuv420p -g 6";
    return testsupport::makeClip(dir, name, spec);
}

prepare::Outcome prepareFile(const fs::path& input, prepare::Quality quality) {
    prepare::Request request;
    request.input = input;
    request.quality = quality;
    const std::atomic<bool> cancel{false};
    return prepare::Prepare(request, cancel);
}

std::string probe(const fs::path& file, const std::string& entry) {
    const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                            " -of csv=p=0 " + testsupport::shellQuote(file.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose comes first in the condition so that the pipe is closed even when nothing was read.
    if (pclose(pipe) != 0 || !got) return {};
    std::string value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == ',')) value.pop_back();
    return value;
}

std::vector<std::vector<uint8_t>> decodeFrames(const fs::path& file, int width, int height,
                                               const std::string& pixelFormat,
                                               const std::string& outputOptions) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -i " +
                            testsupport::shellQuote(file.string()) + " " + outputOptions +
                            " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -";
    // Any format but "rgba" is taken as 3 bytes a pixel, so a new format of another size needs a
    // case here.
    const size_t bytesPerPixel = pixelFormat == "rgba" ? 4 : 3;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start ffmpeg");
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * bytesPerPixel);
    size_t got = 0;
    while ((got = std::fread(frame.data(), 1, frame.size(), pipe)) == frame.size())
        frames.push_back(frame);
    // A clean end leaves got at 0. A remainder means the output was no whole number of width x
    // height pictures: at 64 x 48 rgba each must fill 12288 bytes.
    if (pclose(pipe) != 0 || got != 0) throw std::runtime_error("decode failed: " + file.string());
    return frames;
}

double rmsDifference(const std::vector<uint8_t>& a, int strideA, const std::vector<uint8_t>& b,
                     int strideB, int width, int height, int bytesPerPixel) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * bytesPerPixel; ++x) {
            // Strides are in pixels, hence the factor, while x already counts bytes. The casts to
            // int let a difference go negative.
            const int d = int(a[size_t(y) * strideA * bytesPerPixel + x]) -
                          int(b[size_t(y) * strideB * bytesPerPixel + x]);
            sum += d * d;
        }
    return std::sqrt(sum / (double(width) * height * bytesPerPixel));
}

}  // namespace preparetest
