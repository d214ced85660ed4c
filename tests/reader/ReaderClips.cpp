/*
 * Makes the test clips and their reference decodes on demand and keeps both as files in one
 * folder. A clip's description yields a file stem; clipPath makes the video under it, and
 * referenceOf has that video decoded to raw BGR under the same stem, then loads the pictures as
 * bitmaps. Both leave the making to testsupport::madeOnce. Loaded references also stay in memory
 * until the process ends.
 */
#include "ReaderClips.h"

#include "TempDir.h"
#include "files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace readertest {

namespace {

using testsupport::shellQuote;

std::filesystem::path cacheDir() {
    // Settled on the first call: a later change of the environment variable has no effect in this
    // process. An empty value counts as unset.
    static const std::filesystem::path dir = [] {
        const char* env = std::getenv("MOVIRA_TEST_CLIPS");
        if (!env || !*env) {
            // A folder of this process's own, removed when the process ends.
            static const testsupport::TempDir own("movira-clips");
            return own.path();
        }
        std::filesystem::create_directories(env);
        return std::filesystem::path(env);
    }();
    return dir;
}

template <typename Make>
std::filesystem::path cached(const std::string& fileName, Make make) {
    return testsupport::madeOnce(cacheDir() / fileName, make);
}

}  // namespace

const std::vector<ReaderClip>& readerClips() {
    // The odd widths bring row padding into play: 101 pixels take 303 bytes, padded to 304, while
    // 160 pixels take 480 and need none.
    static const std::vector<ReaderClip> clips = {
        {"raw_bgr24_avi", {160, 120, 40, 25, 1, "avi", "-c:v rawvideo -pix_fmt bgr24"}, true, ""},
        {"raw_odd_width_avi",
         {101, 75, 24, 25, 1, "avi", "-c:v rawvideo -pix_fmt bgr24"},
         true,
         ""},
        {"raw_pal8_avi", {160, 120, 24, 25, 1, "avi", "-c:v rawvideo -pix_fmt pal8"}, false, ""},
        {"mjpeg_avi", {160, 120, 40, 25, 1, "avi", "-c:v mjpeg -q:v 3"}, false, ""},
        {"mpeg4_bframes_avi",
         {160, 120, 60, 30000, 1001, "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3"},
         false,
         ""},
        {"h264_avi",
         {160, 120, 60, 25, 1, "avi", "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 3"},
         false,
         ""},
        {"h264_mp4",
         {160, 120, 60, 30000, 1001, "mp4", "-c:v libx264 -pix_fmt yuv420p -g 15 -bf 2"},
         false,
         ""},
        {"h264_open_gop_mkv",
         {160, 120, 60, 25, 1, "mkv",
          "-c:v libx264 -pix_fmt yuv420p -g 15 -bf 3 -x264-params open-gop=1"},
         false,
         ""},
        {"h264_odd_width_avi",
         {101, 75, 40, 25, 1, "avi", "-c:v libx264 -pix_fmt yuv444p -g 10 -bf 2"},
         false,
         ""},
        {"h264_cut_mp4",
         {160, 120, 60, 25, 1, "mp4", "-c:v libx264 -pix_fmt yuv420p -g 30 -bf 2"},
         false,
         "0.4"},
    };
    return clips;
}

const ReaderClip& clipNamed(const std::string& name) {
    for (const ReaderClip& c : readerClips())
        if (c.name == name) return c;
    throw std::runtime_error("no clip " + name);
}

// The clip's name and a digest of how it is made: a changed clip never
// meets an old file in the shared folder.
std::string fileStem(const ReaderClip& clip) {
    const auto& s = clip.spec;
    // Whatever changes the made pictures belongs in this string, or an old file would be taken for
    // the new clip. isLossless stays out because it does not affect the making.
    const std::string recipe = std::to_string(s.width) + "x" + std::to_string(s.height) + "/" +
                               std::to_string(s.frames) + "/" + std::to_string(s.rateNum) + "/" +
                               std::to_string(s.rateDen) + "/" + s.codecArgs + "/" + clip.cutAt;
    // 32-bit FNV-1a, which relies on unsigned wrap-around. The cast keeps a negative char from
    // setting the upper bits.
    uint32_t h = 2166136261u;
    for (char c : recipe) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    // Eight hex digits and the terminating null; %08x pads small values with zeros.
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x", h);
    return clip.name + "-" + digest;
}

std::filesystem::path clipPath(const ReaderClip& clip) {
    return cached(fileStem(clip) + "." + clip.spec.container,
                  [&](const std::filesystem::path& work) {
                      const auto made = testsupport::makeClip(work, clip.name, clip.spec);
                      if (clip.cutAt.empty()) return made;
                      const auto cut = work / ("cut-" + made.filename().string());
                      // With -ss ahead of -i and the packets copied, the cut cannot start decoding
                      // at an arbitrary frame: 0.4 s at 25 frames a second is frame 10, which
                      // needs the keyframe before it.
                      if (!run("ffmpeg -nostdin -hide_banner -loglevel error -y -ss " + clip.cutAt +
                               " -i " + shellQuote(made) + " -c copy " + shellQuote(cut)))
                          throw std::runtime_error("cutting failed: " + made.string());
                      return cut;
                  });
}

const Reference& referenceOf(const ReaderClip& clip) {
    // Keyed by name alone, so names must be unique among clips. Map entries do not move when
    // others are added, which keeps the references handed out earlier valid.
    static std::map<std::string, Reference> references;
    auto found = references.find(clip.name);
    if (found != references.end()) return found->second;

    const auto video = clipPath(clip);
    const auto raw = cached(fileStem(clip) + ".bgr", [&](const std::filesystem::path& work) {
        const auto out = work / (fileStem(clip) + ".bgr");
        // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the timing, so
        // the position in the raw file is the frame number.
        if (!run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + shellQuote(video) +
                 " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + shellQuote(out)))
            throw std::runtime_error("reference decode failed: " + video.string());
        return out;
    });
    Reference ref;
    ref.width = clip.spec.width;
    ref.height = clip.spec.height;
    // Raw rows are packed, without padding: 160 x 120 gives 57600 bytes a frame. toBitmap makes
    // the padded layout from them.
    const size_t frameBytes = static_cast<size_t>(ref.width) * ref.height * 3;
    std::FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + raw.string());
    std::vector<uint8_t> frame(frameBytes);
    while (std::fread(frame.data(), 1, frameBytes, f) == frameBytes)
        ref.bitmaps.push_back(testsupport::toBitmap(frame.data(), ref.width, ref.height));
    std::fclose(f);
    // Counts the pictures read instead of trusting spec.frames, which describes the clip before
    // any cut.
    ref.frames = static_cast<int>(ref.bitmaps.size());
    return references.emplace(clip.name, std::move(ref)).first->second;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace readertest
