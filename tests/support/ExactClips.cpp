/*
 * Makes small test clips with ffmpeg and the reference digests that a decoder under test is
 * compared with, frame by frame. A table entry's recipe leads to a file name, the file is made in
 * the shared clip folder, and a reference decode turns it into one digest a frame, cached on disk
 * and in memory. The digests cover only the visible BGR bytes from the top row down, so padded or
 * bottom-up pictures compare equal to ffmpeg's packed output. The access orders at the end list
 * the frame positions in which a clip can be read.
 */
#include "ExactClips.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "TempDir.h"
#include "clips.h"
#include "files.h"

namespace testsupport {

namespace {

// The open-gop switch has to follow scenecut=0 directly, since both belong to the one
// colon-separated -x264-params argument.
std::string h264(bool open, int interval, int bframes) {
    // No extra key frames at the bar's jumps: the groups keep their length.
    return "-c:v libx264 -pix_fmt yuv420p -g " + std::to_string(interval) + " -bf " +
           std::to_string(bframes) + " -x264-params scenecut=0" + (open ? ":open-gop=1" : "");
}

// Each entry is name, container (also the file extension), width, height, frame count and encoder
// arguments. The variable-rate entry stamps its frames at 0, 53, 106, 120, 173 ms and so on, so
// the gaps run 53, 53, 14.
std::vector<ExactClip> makeTable() {
    std::vector<ExactClip> t;
    // H.264, open and closed groups, short to longer than the clip, every
    // B-frame depth x264 is asked for in practice.
    for (const bool open : {false, true})
        for (const int interval : {12, 48, 250})
            for (int bf = 0; bf <= 3; ++bf) {
                const std::string name = std::string("h264_") + (open ? "open" : "closed") + "_g" +
                                         std::to_string(interval) + "_bf" + std::to_string(bf);
                // With an interval of 12, 60 frames make five groups. With 48, 150 frames make
                // three groups and 6 frames over; with 250 the whole clip is a single group.
                t.push_back(
                    {name, "mp4", 64, 48, interval == 12 ? 60 : 150, h264(open, interval, bf)});
            }
    // The same open structure in the other containers people keep it in.
    t.push_back({"h264_open_g48_bf3_avi", "avi", 64, 48, 150, h264(true, 48, 3)});
    t.push_back({"h264_open_g48_bf3_mkv", "mkv", 64, 48, 150, h264(true, 48, 3)});
    // A last group shorter than the others.
    t.push_back({"h264_open_g48_bf3_131_frames", "mp4", 64, 48, 131, h264(true, 48, 3)});
    // At 30 frames a group, 77 frames leave 17 for the last one.
    t.push_back({"h264_closed_g30_bf2_77_frames_mkv", "mkv", 64, 48, 77, h264(false, 30, 2)});
    // Variable frame rate: the frames' durations follow no rate.
    t.push_back({"h264_vfr_mkv", "mkv", 64, 48, 120,
                 h264(true, 24, 2) +
                     " -vf 'settb=1/1000,setpts=N*40+mod(N\\,3)*13' -fps_mode passthrough"
                     " -enc_time_base 1/1000"});
    // An equal keyint and min-keyint hold the groups at 48 frames. x265 prints its own log
    // whatever ffmpeg's -loglevel says, hence log-level=none.
    t.push_back({"hevc_open_g48_mkv", "mkv", 64, 48, 150,
                 "-c:v libx265 -pix_fmt yuv420p -x265-params "
                 "keyint=48:min-keyint=48:bframes=3:open-gop=1:log-level=none"});
    t.push_back({"hevc_open_g24_mp4", "mp4", 64, 48, 100,
                 "-c:v libx265 -pix_fmt yuv420p -tag:v hvc1 -x265-params "
                 "keyint=24:bframes=2:open-gop=1:log-level=none"});
    // The index before the frames, as for streaming: a cut file still opens.
    t.push_back(
        {"h264_faststart_mp4", "mp4", 64, 48, 60, h264(false, 15, 2) + " -movflags +faststart"});
    t.push_back({"mpeg4_faststart_mp4", "mp4", 64, 48, 60,
                 "-c:v mpeg4 -g 15 -bf 2 -q:v 4 -movflags +faststart"});
    t.push_back({"mpeg2_ps", "mpg", 64, 48, 150, "-c:v mpeg2video -g 15 -bf 2 -q:v 4"});
    t.push_back({"mpeg2_g48_ts", "ts", 64, 48, 150, "-c:v mpeg2video -g 48 -bf 3 -q:v 4"});
    t.push_back({"mpeg4_bf2_avi", "avi", 64, 48, 150, "-c:v mpeg4 -g 48 -bf 2 -q:v 4"});
    t.push_back({"mjpeg_avi", "avi", 64, 48, 40, "-c:v mjpeg -q:v 5"});
    // VP9 hides alternate reference frames in packets of their own or in
    // superframes.
    t.push_back({"vp9_webm", "webm", 64, 48, 150,
                 "-c:v libvpx-vp9 -g 48 -crf 40 -b:v 0 -deadline good -cpu-used 8 "
                 "-auto-alt-ref 1 -lag-in-frames 16"});
    t.push_back({"vp9_mkv", "mkv", 64, 48, 90,
                 "-c:v libvpx-vp9 -g 30 -crf 40 -b:v 0 "
                 "-deadline realtime -cpu-used 8"});
    return t;
}

// make is called with a work folder and returns the path of the file it wrote there, which may
// have another name than fileName.
template <typename Make>
std::filesystem::path cached(const std::string& fileName, Make make) {
    return madeOnce(sharedClipFolder() / fileName, make);
}

// The recipe's digest in the file name: a changed recipe never meets an old
// file in the shared folder.
std::string digestOf(const std::string& text) {
    // 32-bit FNV-1a, written as eight hex digits. The cast to uint8_t matters: where char is
    // signed, a byte above 127 would be sign-extended and change the digest.
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x", h);
    return digest;
}

// Everything in ExactClip that shapes the file goes into the recipe. The picture itself is only
// there as the word "bars", so a change to the filter graph in exactClipPath() must change that
// word too, or the file name stays the same.
std::string stemOf(const ExactClip& clip) {
    const std::string recipe = "bars/" + clip.container + "/" + std::to_string(clip.width) + "x" +
                               std::to_string(clip.height) + "/" + std::to_string(clip.frames) +
                               "/" + clip.codecArgs;
    return "exact-" + clip.name + "-" + digestOf(recipe);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

// The table is built once and never changed, so references to its clips stay valid until the
// process ends.
const std::vector<ExactClip>& exactClips() {
    static const std::vector<ExactClip> table = makeTable();
    return table;
}

const ExactClip& exactClipNamed(const std::string& name) {
    for (const ExactClip& c : exactClips())
        if (c.name == name) return c;
    throw std::runtime_error("no clip " + name);
}

// The folder is settled on the first call; setting TAMBER_TEST_CLIPS after that has no effect. An
// empty variable counts as unset.
std::filesystem::path sharedClipFolder() {
    static const std::filesystem::path dir = [] {
        const char* env = std::getenv("TAMBER_TEST_CLIPS");
        if (!env || !*env) {
            // A folder of this process's own, removed when the process ends.
            static const TempDir own("clips");
            return own.path();
        }
        std::filesystem::create_directories(env);
        return std::filesystem::path(env);
    }();
    return dir;
}

std::filesystem::path exactClipPath(const ExactClip& clip) {
    const std::string file = stemOf(clip) + "." + clip.container;
    return cached(file, [&](const std::filesystem::path& work) {
        const auto out = work / file;
        // Colour bars with a white bar that moves 5 pixels a frame: every
        // frame differs from its neighbours, and the clip stays small.
        const std::string w = std::to_string(clip.width);
        const std::string h = std::to_string(clip.height);
        // At width 64 the bar's x is n*5 mod 61: 0, 5, up to 60 at frame 12, then 4 at frame 13.
        // It never leaves the picture, and a position comes back only after 61 frames. The
        // backslash keeps the comma inside mod() from ending the filter. Both sources are endless,
        // so -frames:v sets the clip's length.
        const std::string source = "smptebars=size=" + w + "x" + h + ":rate=25[a];" +
                                   "color=white:size=3x" + h + ":rate=25[b];" +
                                   "[a][b]overlay=x=mod(n*5\\," + std::to_string(clip.width - 3) +
                                   "):y=0:shortest=1[out0]";
        // codecArgs goes in unquoted on purpose: the shell must split it into separate arguments
        // and resolve the quotes some recipes contain.
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
                                shellQuote(source) + " -frames:v " + std::to_string(clip.frames) +
                                " " + clip.codecArgs + " " + shellQuote(out.string());
        if (!run(cmd)) throw std::runtime_error("ffmpeg failed: " + cmd);
        return out;
    });
}

// 64-bit FNV-1a over the rows from top to bottom. stride may be negative, which walks a picture
// stored bottom row first.
uint64_t frameDigest(const uint8_t* topRow, int width, int height, std::ptrdiff_t stride) {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = topRow + y * stride;
        // Stops at the last pixel, so padding at the end of a row never reaches the digest.
        for (int i = 0; i < width * 3; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// The bitmap holds its bottom row first: for a height of 48 the top row is row 47 in memory, and
// the negative stride leads down the picture from there.
uint64_t bitmapDigest(const uint8_t* bitmap, int width, int height) {
    const std::ptrdiff_t stride = paddedRowBytes(width);
    return frameDigest(bitmap + (height - 1) * stride, width, height, -stride);
}

// Takes ffmpeg's raw output apart by size alone, 9216 bytes a frame at 64x48, so width and height
// must be those of the decoded picture. All frames are held in memory at once.
std::vector<std::vector<uint8_t>> decodeToBgr(const std::filesystem::path& file, int width,
                                              int height, const DecodeOptions& options) {
    // Every frame the decoder yields, none dropped or repeated for a rate.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error " + options.input +
                            " -i " + shellQuote(file.string()) + " " + options.output +
                            " -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt bgr24 -";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start ffmpeg");
    std::vector<std::vector<uint8_t>> frames;
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    std::vector<uint8_t> frame(bytes);
    size_t got = 0;
    while ((got = std::fread(frame.data(), 1, bytes, pipe)) == bytes) frames.push_back(frame);
    const int status = pclose(pipe);
    // Leftover bytes in got mean that the output was no whole number of frames, as with a wrong
    // size or a decode cut short.
    if (status != 0 || got != 0)
        throw std::runtime_error("reference decode failed: " + file.string());
    return frames;
}

// Looks in memory first, then for the digest list on disk, and decodes only when neither has it.
// The list is named by file name and options, without folder or size, so one name must stand for
// one content and one size. The map has no lock: call from one thread at a time.
const ReferenceDecode& referenceDecode(const std::filesystem::path& file, int width, int height,
                                       const DecodeOptions& options) {
    static std::map<std::pair<std::filesystem::path, std::string>, std::unique_ptr<ReferenceDecode>>
        known;
    const std::string how = options.input.empty() && options.output.empty()
                                ? std::string()
                                : "." + digestOf(options.input + "|" + options.output);
    // The slot stays empty until the checks below have passed, so after a throw the next call
    // tries again instead of returning a bad reference.
    auto& slot = known[{file, how}];
    if (slot) return *slot;
    const auto list =
        cached(file.filename().string() + how + ".digests", [&](const std::filesystem::path& work) {
            const auto out = work / "digests";
            std::ofstream o(out);
            for (const auto& f : decodeToBgr(file, width, height, options))
                o << frameDigest(f.data(), width, height, width * 3) << "\n";
            return out;
        });
    auto ref = std::make_unique<ReferenceDecode>();
    ref->width = width;
    ref->height = height;
    std::ifstream in(list);
    uint64_t d = 0;
    while (in >> d) ref->digests.push_back(d);
    if (ref->digests.empty()) throw std::runtime_error("no frames decoded: " + file.string());
    // Two equal neighbours would hide a decoder that is one frame off. Frames further apart are
    // not compared, as the bar returns to old positions.
    for (size_t i = 1; i < ref->digests.size(); ++i)
        if (ref->digests[i] == ref->digests[i - 1])
            throw std::runtime_error("frames " + std::to_string(i - 1) + " and " +
                                     std::to_string(i) + " are alike: " + file.string());
    slot = std::move(ref);
    return *slot;
}

const ReferenceDecode& referenceDecode(const ExactClip& clip) {
    return referenceDecode(exactClipPath(clip), clip.width, clip.height);
}

namespace {

std::vector<unsigned> forwards(unsigned count) {
    std::vector<unsigned> v(count);
    for (unsigned i = 0; i < count; ++i) v[i] = i;
    return v;
}

// Frame by frame from the last one, right after open.
std::vector<unsigned> backwards(unsigned count) {
    std::vector<unsigned> v = forwards(count);
    std::reverse(v.begin(), v.end());
    return v;
}

// Back from the end in jumps of several sizes (shorter and longer than a
// group of pictures), each followed by a step or two forwards.
std::vector<unsigned> backwardJumps(unsigned count) {
    // For 60 frames and a jump of 29 this gives 59, 30, 31, 1, 2; the last frame has none after it
    // to step to. n is signed so that it can fall below zero and end the loop.
    std::vector<unsigned> v;
    for (const unsigned jump : {5u, 11u, 29u, 53u}) {
        for (long n = static_cast<long>(count) - 1; n >= 0; n -= jump) {
            v.push_back(static_cast<unsigned>(n));
            if (static_cast<unsigned>(n) + 1 < count) v.push_back(static_cast<unsigned>(n) + 1);
        }
    }
    return v;
}

// The fixed seed gives the same order on every run with the same standard library, so a failure
// can be repeated. Of the 2 * count picks some repeat, and some frames may never come up. For a
// count of 0 nothing is drawn and the order is empty.
std::vector<unsigned> randomOrder(unsigned count) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<unsigned> pick(0, count - 1);
    std::vector<unsigned> v;
    for (unsigned i = 0; i < 2 * count; ++i) v.push_back(pick(rng));
    return v;
}

}  // namespace

const std::vector<AccessOrder>& accessOrders() {
    static const std::vector<AccessOrder> orders = {
        {"forwards", forwards},
        {"backwards", backwards},
        {"backward_jumps", backwardJumps},
        {"random", randomOrder},
    };
    return orders;
}

const AccessOrder& accessOrder(const std::string& name) {
    for (const AccessOrder& order : accessOrders())
        if (order.name == name) return order;
    throw std::runtime_error("no access order " + name);
}

}  // namespace testsupport
