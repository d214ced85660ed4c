// Movira against a plain libavcodec + libswscale decode loop and OpenCV's
// cv::VideoCapture, on the same files in the same run, for three access
// patterns: forwards, backwards and 200 uniformly random frames.
//
//   movira_reader_bench [--first-seek] [--only TEXT] [clip folder]
//                                     (default: /tmp/tamber-bench-reader;
//                                     --only: the clips whose label holds
//                                     TEXT, e.g. HAP, without the first seek)
//
// First (and with --first-seek only) the first seek into long clips (1, 10
// and 60 minutes, made once and kept in the folder) against FFMS2, each
// after a fresh open; open and index times are given apart.
//
// The clips (1280x720, 320 frames: H.264 with the encoder's default key
// frame interval in MP4, MPEG-4 Part 2 with B-frames in AVI; and, handed
// out as filmed, 1920x1080 H.264 of a phone stored sideways with a display
// matrix, interlaced, and HDR; HAP at 3840x2160 and HAP Q at 1920x1080)
// are made with the ffmpeg tool when missing. The
// plain loop of a clip handed out as filmed runs the same filters (the
// quarter turn, bwdif, the tone mapping) through libavfilter. Every frame a reader hands out is
// checked against the plain sequential decode: Movira's byte for byte (in a second, untimed pass),
// OpenCV's by every 8th pixel of every 8th row (its own conversion could round differently); each
// reader's count of right frames is printed.
//
// Then compact frames (qlCopyCompactFrame) of each clip are expanded
// (qlExpandFrame), where they were written and moved off their alignment,
// against the conversion the decode path does: Movira's converter on the
// same pictures in frames FFmpeg allocated (for HAP, whose compact frames
// are textures: against qlCopyFrame of the same frames on a fresh handle,
// the whole decode path).
//
// Rates are given per second of wall time and per second of CPU time (all
// threads of the process): on a shared, loaded machine wall time swings by
// tens of percent from run to run, CPU time much less. The ratios against
// the goals are printed for both.

#include <ffms.h>
#include <movira.h>

#include <opencv2/videoio.hpp>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BitmapConverter.h"
#include "CompactFrame.h"
#include "PlainDecoder.h"
#include "clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 320;
constexpr int kRandomFrames = 200;
constexpr int kRounds = 5;
// OpenCV decodes from a key frame for every backward or random step; it
// gets this long per pattern, and its rate is taken over what it did.
constexpr double kOpenCvSeconds = 30.0;
// Compact frames expanded per round, each this many times.
constexpr int kCompactFrames = 32;
constexpr int kExpandPasses = 4;
// Noise that changes every frame keeps neighbouring frames apart.
constexpr const char* kClipSource = "testsrc2=size=1280x720:rate=25,noise=alls=4:allf=t";

constexpr const char* kHdSource = "testsrc2=size=1920x1080:rate=25,noise=alls=4:allf=t";
constexpr int kHdFrames = 120;
constexpr const char* kUhdSource = "testsrc2=size=3840x2160:rate=30";
constexpr int kUhdFrames = 90;

struct Clip {
    const char* label;
    const char* file;
    const char* codecArgs;
    const char* source = kClipSource;
    int frames = kFrames;
    // As filmed: the filters the plain loop runs, and whether the file gets
    // a phone's display matrix. OpenCV is left out (it neither turns nor
    // deinterlaces alike).
    const char* filters = "";
    bool isPhone = false;
};

const Clip kClips[] = {
    {"H.264 1280x720, default key-frame interval, MP4", "h264_720p.mp4",
     "-c:v libx264 -pix_fmt yuv420p"},
    {"MPEG-4 Part 2 1280x720, B-frames, AVI", "mpeg4_bframes_720p.avi", "-c:v mpeg4 -bf 2 -q:v 4"},
    {"phone H.264 1920x1080 stored sideways (display matrix: quarter turn), MP4",
     "h264_1080p_phone.mp4", "-c:v libx264 -pix_fmt yuv420p", kHdSource, kHdFrames,
     "transpose=clock", true},
    {"H.264 1920x1080 interlaced, top field first, MP4 (bwdif)", "h264_1080i_tff.mp4",
     "-c:v libx264 -pix_fmt yuv420p -flags +ilme+ildct -x264-params tff=1", kHdSource, kHdFrames,
     "bwdif=mode=send_frame"},
    {"H.264 10-bit 1920x1080 HDR (PQ, BT.2020), MKV (tone-mapped)", "h264_1080p_pq.mkv",
     "-c:v libx264 -pix_fmt yuv420p10le -colorspace bt2020nc -color_primaries bt2020 "
     "-color_trc smpte2084",
     kHdSource, kHdFrames,
     "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
     "zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
    // Intra-only: every seek decodes the one frame; compact frames are the
    // DXT textures, expanded by FFmpeg's HAP decoder.
    {"HAP (DXT1) 3840x2160, MOV", "hap_2160p.mov", "-c:v hap -format hap", kUhdSource, kUhdFrames},
    {"HAP Q (scaled YCoCg DXT5) 1920x1080, MOV", "hapq_1080p.mov", "-c:v hap -format hap_q",
     kHdSource, kHdFrames},
};

using bench::cpuNow;
using bench::wallNow;

// FNV-1a over the bytes.
uint64_t hashBytes(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Every 8th pixel of every 8th row of a top-down picture, as B, G, R.
std::vector<uint8_t> sample(const uint8_t* data, int width, int height, int stride, bool bottomUp) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; y += 8) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride;
        for (int x = 0; x < width; x += 8) out.insert(out.end(), row + x * 3, row + x * 3 + 3);
    }
    return out;
}

double meanDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

struct Reference {
    int width = 0;
    int height = 0;
    std::vector<uint64_t> hashes;
    std::vector<std::vector<uint8_t>> samples;

    // A sampled picture is frame n when it is nearly n's (a mean difference
    // up to tolerance) and closer to n's than to its neighbours' (the clip's
    // noise changes every frame).
    bool sampleIs(const std::vector<uint8_t>& s, int n, double tolerance = 0.5) const {
        const double d = meanDiff(s, samples[n]);
        if (d > tolerance) return false;
        for (int m : {n - 1, n + 1})
            if (m >= 0 && m < static_cast<int>(samples.size()) && meanDiff(s, samples[m]) <= d)
                return false;
        return true;
    }
};

struct Result {
    int asked = 0;
    int done = 0;
    int right = 0;
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // CPU time of every thread
    double fps() const { return seconds > 0 ? done / seconds : 0; }
    double cpuFps() const { return cpuSeconds > 0 ? done / cpuSeconds : 0; }
};

std::vector<int> pattern(const std::string& name, int count) {
    std::vector<int> v;
    if (name == "forwards") {
        for (int i = 0; i < count; ++i) v.push_back(i);
    } else if (name == "backwards") {
        for (int i = count; i-- > 0;) v.push_back(i);
    } else {
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> pick(0, count - 1);
        for (int i = 0; i < kRandomFrames; ++i) v.push_back(pick(rng));
    }
    return v;
}

Result runMovira(const fs::path& path, const std::vector<int>& frames, const Reference& ref,
                 bool verify, double* openSeconds) {
    Result r;
    r.asked = static_cast<int>(frames.size());
    const double t0 = wallNow();
    void* video = qlOpen(path.wstring().c_str());
    if (!video) return r;
    if (openSeconds) *openSeconds = wallNow() - t0;
    // Timed: the reader's work only, right after open (frame 0 is in the
    // buffer then, so a first request for 0 costs nothing).
    const double start = wallNow();
    const double cpuStart = cpuNow();
    for (int n : frames) qlSetPositionFrame(video, static_cast<unsigned>(n));
    r.seconds = wallNow() - start;
    r.cpuSeconds = cpuNow() - cpuStart;
    r.done = r.asked;
    qlClose(video);
    if (!verify) return r;
    // Untimed: the same calls on a fresh handle, each frame checked.
    video = qlOpen(path.wstring().c_str());
    const size_t bytes = qlGetFrameByteSize(video);
    for (int n : frames) {
        qlSetPositionFrame(video, static_cast<unsigned>(n));
        if (hashBytes(qlGetFrame(video), bytes) == ref.hashes[n]) ++r.right;
    }
    qlClose(video);
    return r;
}

Result runOpenCv(const fs::path& path, const std::vector<int>& frames, const Reference& ref) {
    Result r;
    r.asked = static_cast<int>(frames.size());
    cv::VideoCapture cap(path.string(), cv::CAP_FFMPEG);
    if (!cap.isOpened()) return r;
    cv::Mat mat;
    const double start = wallNow();
    const double cpuStart = cpuNow();
    for (int n : frames) {
        // Seek only when the next frame is not the one asked for, as a
        // caller playing forwards would.
        if (static_cast<int>(cap.get(cv::CAP_PROP_POS_FRAMES)) != n)
            cap.set(cv::CAP_PROP_POS_FRAMES, n);
        // The sampled check costs well under 1% of a decode; it stays in
        // the timing, as subtracting it would credit OpenCV with the work
        // its threads do meanwhile.
        if (cap.read(mat) && mat.cols == ref.width && mat.rows == ref.height &&
            mat.type() == CV_8UC3 &&
            ref.sampleIs(sample(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), false),
                         n))
            ++r.right;
        ++r.done;
        if (wallNow() - start > kOpenCvSeconds) break;
    }
    r.seconds = wallNow() - start;
    r.cpuSeconds = cpuNow() - cpuStart;
    return r;
}

// The run of median CPU rate (wall rate: its own median), right frames as
// checked in the first run.
Result median(const std::vector<Result>& runs) {
    std::vector<double> wall, cpu;
    for (const Result& r : runs) {
        wall.push_back(r.seconds);
        cpu.push_back(r.cpuSeconds);
    }
    Result m = runs.front();
    m.seconds = bench::median(wall);
    m.cpuSeconds = bench::median(cpu);
    return m;
}

// a's rate over b's, by CPU time and by wall time: the median over rounds of
// the ratio within each round (a and b hold one run per round).
std::string ratio(const char* what, const std::vector<Result>& a, const std::vector<Result>& b,
                  const char* goal) {
    std::vector<double> cpu, wall;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        cpu.push_back(b[i].cpuFps() > 0 ? a[i].cpuFps() / b[i].cpuFps() : 0.0);
        wall.push_back(b[i].fps() > 0 ? a[i].fps() / b[i].fps() : 0.0);
    }
    char text[200];
    std::snprintf(text, sizeof text, "%.2f (wall %.2f) x %s%s", bench::median(cpu),
                  bench::median(wall), what, goal);
    return text;
}

void print(const char* reader, const char* patternName, const Result& r, const std::string& note) {
    std::printf("  %-17s %-9s %4d/%-4d %4d %8.1f %8.1f  %s\n", reader, patternName, r.done, r.asked,
                r.right, r.fps(), r.cpuFps(), note.c_str());
}

void benchClip(const fs::path& path, const Clip& clip) {
    std::printf("\n%s (%s)\n", clip.label, path.filename().c_str());
    Reference ref;
    void* probe = qlOpen(path.wstring().c_str());
    if (!probe) {
        std::printf("  cannot decode\n");
        return;
    }
    ref.width = static_cast<int>(qlGetWidth(probe));
    ref.height = static_cast<int>(qlGetHeight(probe));
    const int count = static_cast<int>(qlGetFrameCount(probe));
    qlClose(probe);
    // One plain decode gives both references of every frame.
    const int stride = (ref.width * 3 + 3) & ~3;
    const int plainCount = readerbench::decodeAll(
        path,
        [&](int, const std::vector<uint8_t>& bitmap) {
            ref.hashes.push_back(hashBytes(bitmap.data(), bitmap.size()));
            ref.samples.push_back(sample(bitmap.data(), ref.width, ref.height, stride, true));
        },
        clip.filters);
    if (plainCount <= 0) {
        std::printf("  cannot decode\n");
        return;
    }
    std::printf("  %d frames (plain decode: %d)\n", count, plainCount);

    // Rounds of plain loop, Movira forwards and Movira backwards, one right
    // after the other: a busy spell of the machine hits a round's runs
    // alike, so ratios are taken within each round and their median shown.
    std::vector<Result> plainRuns, forwardRuns, backwardRuns;
    double openSeconds = 0;
    for (int i = 0; i < kRounds; ++i) {
        Result plain;
        plain.asked = plain.done = plain.right = plainCount;
        const double start = wallNow();
        const double cpuStart = cpuNow();
        readerbench::decodeAll(
            path, [](int, const std::vector<uint8_t>&) {}, clip.filters);
        plain.seconds = wallNow() - start;
        plain.cpuSeconds = cpuNow() - cpuStart;
        plainRuns.push_back(plain);
        forwardRuns.push_back(runMovira(path, pattern("forwards", count), ref, i == 0,
                                        i == 0 ? &openSeconds : nullptr));
        backwardRuns.push_back(runMovira(path, pattern("backwards", count), ref, i == 0, nullptr));
    }
    const Result plain = median(plainRuns);
    const Result forwards = median(forwardRuns);
    const Result backwards = median(backwardRuns);
    std::printf("  %-17s %-9s %9s %4s %8s %8s\n", "reader", "pattern", "frames", "right",
                "fps wall", "fps cpu");
    print("plain decode loop", "forwards", plain,
          *clip.filters ? std::string("(the yardstick, with ") + clip.filters + ")"
                        : std::string("(the yardstick)"));
    const Result random = runMovira(path, pattern("random", count), ref, true, nullptr);
    if (*clip.filters) {
        print("Movira", "forwards", forwards,
              ratio("plain loop", forwardRuns, plainRuns, " (goal >= 0.9)"));
        print("Movira", "backwards", backwards,
              ratio("Movira forwards", backwardRuns, forwardRuns, ""));
        print("Movira", "random", random, "");
        std::printf("  (plain and Movira forwards/backwards: medians of %d rounds)\n", kRounds);
        return;
    }
    const Result cvForwards = runOpenCv(path, pattern("forwards", count), ref);
    const Result cvBackwards = runOpenCv(path, pattern("backwards", count), ref);
    const Result cvRandom = runOpenCv(path, pattern("random", count), ref);

    print("Movira", "forwards", forwards,
          ratio("plain loop", forwardRuns, plainRuns, " (goal >= 0.9)"));
    print("Movira", "backwards", backwards,
          ratio("Movira forwards", backwardRuns, forwardRuns, " (goal >= 0.5); ") +
              ratio("OpenCV", {backwards}, {cvBackwards}, ""));
    print("Movira", "random", random, ratio("OpenCV", {random}, {cvRandom}, " (goal >= 1)"));
    print("cv::VideoCapture", "forwards", cvForwards,
          ratio("plain loop", {cvForwards}, {plain}, ""));
    print("cv::VideoCapture", "backwards", cvBackwards, "");
    print("cv::VideoCapture", "random", cvRandom, "");
    std::printf("  Movira open (index scan, frame 0): %.3f s; plain loop whole decode: %.3f s\n",
                openSeconds, plain.seconds);
    std::printf(
        "  (plain and Movira forwards/backwards: medians of %d rounds; right frames "
        "checked in the first)\n",
        kRounds);
}

// The picture of a compact frame in a frame FFmpeg allocated (with its own
// alignment and padding), as a decoder hands it to the converter; null when
// the bytes are no compact frame.
movira::FramePtr decoderFrameOf(const std::vector<uint8_t>& compact) {
    movira::CompactHeader header;
    if (compact.size() < sizeof header) return nullptr;
    std::memcpy(&header, compact.data(), sizeof header);
    movira::FramePtr frame(av_frame_alloc());
    frame->width = header.width;
    frame->height = header.height;
    frame->format = header.format;
    frame->colorspace = static_cast<AVColorSpace>(header.colorspace);
    frame->color_range = static_cast<AVColorRange>(header.colorRange);
    uint8_t* planes[4] = {};
    int linesizes[4] = {};
    const auto format = static_cast<AVPixelFormat>(header.format);
    // The compact layout's planes: rows aligned to 64 bytes.
    if (av_frame_get_buffer(frame.get(), 0) < 0 ||
        av_image_fill_arrays(planes, linesizes, compact.data() + header.dataOffset, format,
                             header.width, header.height, 64) < 0)
        return nullptr;
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), linesizes,
                  format, header.width, header.height);
    return frame;
}

template <typename Work>
Result timed(int frames, Work work) {
    Result r;
    r.asked = r.done = frames;
    const double start = wallNow();
    const double cpuStart = cpuNow();
    work();
    r.seconds = wallNow() - start;
    r.cpuSeconds = cpuNow() - cpuStart;
    return r;
}

void benchExpand(const fs::path& path) {
    void* video = qlOpen(path.wstring().c_str());
    const unsigned compactBytes = video ? qlGetCompactByteSize(video) : 0;
    if (!compactBytes) {
        std::printf("  compact frames: none\n");
        if (video) qlClose(video);
        return;
    }
    const unsigned bitmapBytes = qlGetFrameByteSize(video);
    const int width = static_cast<int>(qlGetWidth(video));
    const int height = static_cast<int>(qlGetHeight(video));
    const int count = std::min(kCompactFrames, static_cast<int>(qlGetFrameCount(video)));
    // A HAP clip's compact frames are its textures: the yardstick is then
    // the decode path's own bitmap of each frame (qlCopyFrame: the packet
    // read, Snappy undone, decoded and converted).
    const bool isTexture = qlGetCompactKind(video) != QL_TEXTURE_NONE;
    // Each frame where it was written, a copy of it one byte further on
    // (every plane off its alignment), and its picture as a decoder's frame
    // (for a texture: its bitmap).
    std::vector<std::vector<uint8_t>> written, moved, textureBitmaps;
    std::vector<movira::FramePtr> decoded;
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> compact(compactBytes);
        if (qlCopyCompactFrame(video, static_cast<unsigned>(n), compact.data()) != 1) break;
        std::vector<uint8_t> copy(compactBytes + 1);
        std::memcpy(copy.data() + 1, compact.data(), compactBytes);
        if (isTexture) {
            textureBitmaps.emplace_back(bitmapBytes);
            if (qlCopyFrame(video, static_cast<unsigned>(n), textureBitmaps.back().data()) != 1)
                break;
        } else {
            decoded.push_back(decoderFrameOf(compact));
            if (!decoded.back()) break;
        }
        written.push_back(std::move(compact));
        moved.push_back(std::move(copy));
    }
    if (!isTexture) qlClose(video);
    const int frames = static_cast<int>(written.size());
    if (frames == 0) {
        std::printf("  compact frames: cannot copy\n");
        if (isTexture) qlClose(video);
        return;
    }

    std::vector<uint8_t> bitmap(bitmapBytes);
    movira::BitmapConverter converter;
    converter.setSize(width, height);
    // Compact frames that begin `skip` bytes into their vectors.
    const auto expandAll = [&](const std::vector<std::vector<uint8_t>>& all, size_t skip) {
        for (int pass = 0; pass < kExpandPasses; ++pass)
            for (const auto& c : all)
                qlExpandFrame(c.data() + skip, compactBytes, bitmap.data(), bitmapBytes);
    };
    // Untimed: every expansion is the converter's bytes for its picture.
    int rightWritten = 0;
    int rightMoved = 0;
    std::vector<uint8_t> want(bitmapBytes);
    const auto expandsTo = [&](const uint8_t* compact) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        return qlExpandFrame(compact, compactBytes, bitmap.data(), bitmapBytes) == 1 &&
               bitmap == want;
    };
    for (int n = 0; n < frames; ++n) {
        if (isTexture)
            want = textureBitmaps[n];
        else
            converter.convert(*decoded[n], want.data());
        rightWritten += expandsTo(written[n].data());
        rightMoved += expandsTo(moved[n].data() + 1);
    }

    const int work = frames * kExpandPasses;
    std::vector<Result> convertRuns, writtenRuns, movedRuns;
    for (int i = 0; i < kRounds; ++i) {
        convertRuns.push_back(timed(work, [&] {
            for (int pass = 0; pass < kExpandPasses; ++pass) {
                if (isTexture) {
                    // A fresh handle each pass: the frames kept by the last
                    // pass would be converted, not decoded.
                    void* fresh = qlOpen(path.wstring().c_str());
                    for (int n = 0; n < frames; ++n)
                        qlCopyFrame(fresh, static_cast<unsigned>(n), bitmap.data());
                    qlClose(fresh);
                } else {
                    for (const auto& f : decoded) converter.convert(*f, bitmap.data());
                }
            }
        }));
        writtenRuns.push_back(timed(work, [&] { expandAll(written, 0); }));
        movedRuns.push_back(timed(work, [&] { expandAll(moved, 1); }));
    }
    std::printf(
        "  compact frames: %d of %u bytes (bitmap %u), each expanded or converted %d "
        "times a round; right: checked once\n",
        frames, compactBytes, bitmapBytes, kExpandPasses);
    if (isTexture) qlClose(video);
    Result convert = median(convertRuns);
    convert.right = work;
    print(isTexture ? "qlCopyFrame" : "decoder's frame", isTexture ? "decode" : "convert", convert,
          isTexture ? "(the yardstick; each pass opens the clip afresh)" : "(the yardstick)");
    Result inPlace = median(writtenRuns);
    inPlace.right = rightWritten * kExpandPasses;
    print("qlExpandFrame", "in place", inPlace,
          ratio("converting", writtenRuns, convertRuns, " (goal >= 0.9)"));
    Result off = median(movedRuns);
    off.right = rightMoved * kExpandPasses;
    print("qlExpandFrame", "moved", off, ratio("converting", movedRuns, convertRuns, ""));
}

// First seek: a fresh open, then one frame in the middle of a long clip, as
// when a user opens a video and clicks into the slider. FFMS2 is the peer:
// it also indexes the whole file at open. Open (with its index) and the
// seek after it are timed apart.

constexpr int kSeekRounds = 5;
constexpr int kSeekGroup = 250;
// FFMS2 converts to B, G, R with other coefficients: its pictures differ
// from the plain loop's by about 2 levels on average, its neighbours' by 5
// and more.
constexpr double kFfms2Tolerance = 3.5;

struct LongClip {
    const char* label;
    const char* file;
    int minutes;
};

const LongClip kLongClips[] = {
    {"1 minute", "h264_720p_g250_1min.mp4", 1},
    {"10 minutes", "h264_720p_g250_10min.mp4", 10},
    {"60 minutes", "h264_720p_g250_60min.mp4", 60},
};

// A fast preset and a low rate: the hour-long clip is made in minutes.
constexpr const char* kLongClipArgs =
    "-c:v libx264 -preset veryfast -b:v 500k -pix_fmt yuv420p -g 250 -x264-params scenecut=0";

struct SeekTarget {
    const char* label;
    int frame;
};

std::vector<SeekTarget> seekTargets(int count) {
    // n/3, n/2 and 2n/3 of these clips fall on key frames; half a group
    // further on is the middle of a group, the mean cost of a seek.
    return {{"n/3", count / 3},
            {"n/2", count / 2},
            {"2n/3", 2 * count / 3},
            {"n/2 + half a group", count / 2 + kSeekGroup / 2}};
}

// The full decode's picture of each frame a seek asks for, and of its two
// neighbours (the sampled check tells them apart): the decode of an hour
// takes minutes, so it is kept beside the clip.
bool seekReference(const fs::path& path, const std::vector<SeekTarget>& targets, Reference& ref) {
    const int stride = (ref.width * 3 + 3) & ~3;
    const size_t sampleBytes =
        sample(std::vector<uint8_t>(static_cast<size_t>(stride) * ref.height).data(), ref.width,
               ref.height, stride, true)
            .size();
    std::vector<int> wanted;
    for (const SeekTarget& t : targets)
        for (int n : {t.frame - 1, t.frame, t.frame + 1}) wanted.push_back(n);
    const int count = static_cast<int>(ref.hashes.size());
    const fs::path cache = path.string() + ".seekref";
    if (std::ifstream in(cache, std::ios::binary); in) {
        for (int n : wanted) {
            ref.samples[n].resize(sampleBytes);
            in.read(reinterpret_cast<char*>(&ref.hashes[n]), sizeof(uint64_t));
            in.read(reinterpret_cast<char*>(ref.samples[n].data()),
                    static_cast<std::streamsize>(sampleBytes));
        }
        if (in) return true;
    }
    std::printf("  decoding %s in full for the reference...\n", path.filename().c_str());
    std::fflush(stdout);
    const int decoded =
        readerbench::decodeAll(path, [&](int n, const std::vector<uint8_t>& bitmap) {
            if (std::find(wanted.begin(), wanted.end(), n) == wanted.end()) return;
            ref.hashes[n] = hashBytes(bitmap.data(), bitmap.size());
            ref.samples[n] = sample(bitmap.data(), ref.width, ref.height, stride, true);
        });
    if (decoded != count) return false;
    std::ofstream out(cache.string() + ".part", std::ios::binary);
    for (int n : wanted) {
        out.write(reinterpret_cast<const char*>(&ref.hashes[n]), sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(ref.samples[n].data()),
                  static_cast<std::streamsize>(sampleBytes));
    }
    out.close();
    if (!out) return false;
    fs::rename(cache.string() + ".part", cache);
    return true;
}

struct SeekRun {
    double openSeconds = 0;
    double seekSeconds = 0;
    bool isRight = false;
};

SeekRun firstSeekMovira(const fs::path& path, int n, const Reference& ref) {
    SeekRun r;
    double t = wallNow();
    void* video = qlOpen(path.wstring().c_str());
    r.openSeconds = wallNow() - t;
    if (!video) return r;
    t = wallNow();
    qlSetPositionFrame(video, static_cast<unsigned>(n));
    r.seekSeconds = wallNow() - t;
    r.isRight = hashBytes(qlGetFrame(video), qlGetFrameByteSize(video)) == ref.hashes[n];
    qlClose(video);
    return r;
}

SeekRun firstSeekFfms2(const fs::path& path, int n, const Reference& ref) {
    SeekRun r;
    char message[1024] = {};
    FFMS_ErrorInfo error{FFMS_ERROR_SUCCESS, FFMS_ERROR_SUCCESS, sizeof message, message};
    // Open as Movira's: index every packet, set up the decoder and the
    // conversion to 24-bit B, G, R, have frame 0 ready. Threads: one per core.
    double t = wallNow();
    FFMS_Indexer* indexer = FFMS_CreateIndexer(path.c_str(), &error);
    FFMS_Index* index = indexer ? FFMS_DoIndexing2(indexer, FFMS_IEH_ABORT, &error) : nullptr;
    const int track = index ? FFMS_GetFirstTrackOfType(index, FFMS_TYPE_VIDEO, &error) : -1;
    FFMS_VideoSource* source =
        track >= 0 ? FFMS_CreateVideoSource(path.c_str(), track, index, 0, FFMS_SEEK_NORMAL, &error)
                   : nullptr;
    const FFMS_Frame* frame = source ? FFMS_GetFrame(source, 0, &error) : nullptr;
    const int formats[] = {FFMS_GetPixFmt("bgr24"), -1};
    if (frame && FFMS_SetOutputFormatV2(source, formats, frame->EncodedWidth, frame->EncodedHeight,
                                        FFMS_RESIZER_BICUBIC, &error) == 0)
        frame = FFMS_GetFrame(source, 0, &error);
    else
        frame = nullptr;
    r.openSeconds = wallNow() - t;
    if (frame) {
        t = wallNow();
        frame = FFMS_GetFrame(source, n, &error);
        r.seekSeconds = wallNow() - t;
        r.isRight =
            frame && frame->ScaledWidth == ref.width && frame->ScaledHeight == ref.height &&
            ref.sampleIs(sample(frame->Data[0], ref.width, ref.height, frame->Linesize[0], false),
                         n, kFfms2Tolerance);
    }
    if (source) FFMS_DestroyVideoSource(source);
    if (index) FFMS_DestroyIndex(index);
    return r;
}

void benchFirstSeek(const fs::path& dir) {
    std::printf(
        "\nFirst seek after a fresh open, H.264 1280x720, a key frame every %d frames "
        "(MP4); milliseconds, medians of %d rounds; right: frames exact in every round "
        "(Movira: byte for byte; FFMS2: sampled, its own conversion)\n",
        kSeekGroup, kSeekRounds);
    FFMS_Init(0, 0);
    for (const LongClip& clip : kLongClips) {
        const fs::path path = dir / clip.file;
        // A clip made afresh has no reference yet (an old one would be of
        // other pictures).
        if (!fs::exists(path)) fs::remove(path.string() + ".seekref");
        if (!bench::makeClip(path, kClipSource, clip.minutes * 60 * 25, kLongClipArgs)) {
            std::printf("cannot make %s\n", path.c_str());
            return;
        }
        void* probe = qlOpen(path.wstring().c_str());
        if (!probe) {
            std::printf("  cannot decode %s\n", path.c_str());
            return;
        }
        Reference ref;
        ref.width = static_cast<int>(qlGetWidth(probe));
        ref.height = static_cast<int>(qlGetHeight(probe));
        const int count = static_cast<int>(qlGetFrameCount(probe));
        qlClose(probe);
        ref.hashes.assign(count, 0);
        ref.samples.assign(count, {});
        const std::vector<SeekTarget> targets = seekTargets(count);
        if (!seekReference(path, targets, ref)) {
            std::printf("  cannot decode %s\n", path.c_str());
            return;
        }
        std::printf("\n%s (%s, %d frames)\n", clip.label, path.filename().c_str(), count);
        std::printf("  %-19s %-7s %8s %8s %6s %8s %8s %6s  %s\n", "frame", "", "Movira", "FFMS2",
                    "ratio", "Movira", "FFMS2", "ratio", "right");
        std::printf("  %-19s %-7s %8s %8s %6s %8s %8s %6s\n", "", "", "seek", "seek", "", "open",
                    "open", "");
        for (const SeekTarget& target : targets) {
            // Each round opens both afresh, one right after the other: the
            // ratio is taken within a round, then the median over rounds.
            std::vector<double> mSeek, fSeek, mOpen, fOpen, seekRatio, openRatio;
            int mRight = 0;
            int fRight = 0;
            for (int round = 0; round < kSeekRounds; ++round) {
                const SeekRun m = firstSeekMovira(path, target.frame, ref);
                const SeekRun f = firstSeekFfms2(path, target.frame, ref);
                mSeek.push_back(m.seekSeconds * 1e3);
                fSeek.push_back(f.seekSeconds * 1e3);
                mOpen.push_back(m.openSeconds * 1e3);
                fOpen.push_back(f.openSeconds * 1e3);
                seekRatio.push_back(f.seekSeconds > 0 ? m.seekSeconds / f.seekSeconds : 0);
                openRatio.push_back(f.openSeconds > 0 ? m.openSeconds / f.openSeconds : 0);
                mRight += m.isRight;
                fRight += f.isRight;
            }
            char label[40];
            std::snprintf(label, sizeof label, "%d", target.frame);
            std::printf(
                "  %-19s %-7s %8.1f %8.1f %5.2fx %8.1f %8.1f %5.2fx  Movira %d/%d, "
                "FFMS2 %d/%d\n",
                target.label, label, bench::median(mSeek), bench::median(fSeek),
                bench::median(seekRatio), bench::median(mOpen), bench::median(fOpen),
                bench::median(openRatio), mRight, kSeekRounds, fRight, kSeekRounds);
        }
        std::printf("  (ratio: Movira's time over FFMS2's; goal for the seek <= 1.0x)\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_QUIET);
    fs::path dir = "/tmp/tamber-bench-reader";
    bool onlyFirstSeek = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-seek") == 0)
            onlyFirstSeek = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            dir = argv[i];
    }
    fs::create_directories(dir);
    if (!only) benchFirstSeek(dir);
    if (onlyFirstSeek) return 0;
    std::printf("Rates in frames per second, one run; OpenCV stops after %.0f s per pattern.\n",
                kOpenCvSeconds);
    for (const Clip& clip : kClips) {
        if (only && !std::strstr(clip.label, only)) continue;
        const fs::path path = dir / clip.file;
        if (!bench::makeClip(path, clip.source, clip.frames, clip.codecArgs)) {
            std::printf("cannot make %s\n", path.c_str());
            return 1;
        }
        // Written again on every run: the same bytes.
        if (clip.isPhone) testsupport::writeDisplayMatrix(path, testsupport::kPhoneQuarterTurn);
        benchClip(path, clip);
        benchExpand(path);
    }
    return 0;
}
