/*
 * Builds a table of small clips whose picture comes out right once turned, deinterlaced or
 * colour-converted, and gives two reference decodes of each. A lookup hands out an entry of the
 * table; its path function encodes the file, checks the field order where one is named, then
 * writes the display matrix into a copy. The two reference functions decode that same path and
 * differ in frame size and ffmpeg options. The table is built on first use and shared from then
 * on.
 */
#include "FilmedClips.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "files.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// The argument lands directly behind scenecut=0, inside the -x264-params value, so a further x264
// setting must start with a colon: ":tff=1" gives "scenecut=0:tff=1". Other ffmpeg options are
// appended to the result after a space.
std::string h264(const std::string& more) {
    return "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 2 -x264-params scenecut=0" + more;
}

// Widths that are no multiple of 4, 8 or 16 take the converter's edge cases.
std::vector<FilmedClip> makeTable() {
    std::vector<FilmedClip> t;
    // The reference returned points into the vector and the next add may move its elements, so
    // finish setting an entry's fields before adding another.
    const auto add = [&](std::string name, std::string container, int w, int h,
                         std::string codecArgs) -> FilmedClip& {
        FilmedClip c;
        c.stored = {std::move(name), std::move(container), w, h, 30, std::move(codecArgs)};
        t.push_back(std::move(c));
        return t.back();
    };
    add("turned_90", "mp4", 96, 58, h264("")).matrix = kTurn90;
    add("turned_180", "mp4", 102, 64, h264("")).matrix = kTurn180;
    // Stored 130x74, upright 74x130: the matrix starts with 0, so width() and height() swap the
    // stored sizes.
    add("turned_270", "mp4", 130, 74, h264("")).matrix = kTurn270;
    add("mirrored", "mp4", 70, 48, h264("")).matrix = kMirror;
    add("turned_90_mirrored", "mp4", 64, 50, h264("")).matrix = kTurn90Mirrored;
    // An odd upright height takes the converter that filters chroma: a turn
    // after the conversion would filter it across the other axis.
    add("turned_270_odd_mjpeg", "mov", 75, 50, "-c:v mjpeg -q:v 3").matrix = kTurn270;
    {
        // setsar belongs to the encode and only marks the pixel aspect in the file. The frame
        // stays 90x48 in both references, and sarNum and sarDen hold the aspect expected of the
        // upright picture.
        FilmedClip& c = add("sar_4_3", "mp4", 90, 48, h264("") + " -vf setsar=4/3");
        c.sarNum = 4;
        c.sarDen = 3;
    }
    {
        // Turned a quarter: the pixel's aspect turns with it.
        FilmedClip& c = add("sar_16_15_turned_90", "mp4", 64, 62, h264("") + " -vf setsar=16/15");
        c.matrix = kTurn90;
        c.sarNum = 15;
        c.sarDen = 16;
    }
    {
        FilmedClip& c = add("sar_64_45", "mkv", 74, 48, h264("") + " -vf setsar=64/45");
        c.sarNum = 64;
        c.sarDen = 45;
    }
    // send_frame yields one picture per stored frame, so 30 stored frames still give 30 digests
    // and frame n keeps its number.
    const auto interlaced = [&](std::string name, std::string container, int w, int h,
                                std::string codecArgs, std::string order) {
        FilmedClip& c = add(std::move(name), std::move(container), w, h, std::move(codecArgs));
        c.fieldOrder = std::move(order);
        c.filters = "bwdif=mode=send_frame";
    };
    // libx264 takes its field order from its own option, not from -top.
    interlaced("h264_interlaced_tff", "mp4", 100, 64, h264(":tff=1") + " -flags +ilme+ildct -top 1",
               "tt");
    interlaced("h264_interlaced_bff", "mkv", 90, 72, h264(":bff=1") + " -flags +ilme+ildct -top 0",
               "bb");
    interlaced("mpeg2_interlaced_tff", "mpg", 84, 64,
               "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -flags +ilme+ildct -top 1", "tt");
    interlaced("mpeg2_interlaced_bff", "ts", 130, 48,
               "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -flags +ilme+ildct -top 0", "bb");
    // Colour as declared; none of these is deinterlaced.
    add("mjpeg_full_range", "avi", 74, 50, "-c:v mjpeg -q:v 3").fieldOrder = "";
    // Naming "progressive" makes filmedClipPath() probe the file, whereas an empty order skips the
    // probe.
    add("h264_full_range", "mp4", 90, 60, h264("") + " -color_range pc").fieldOrder = "progressive";
    add("h264_bt601_sd", "mp4", 120, 96,
        h264("") + " -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28")
        .fieldOrder = "progressive";
    add("h264_bt709_hd", "mp4", 128, 72,
        h264("") + " -colorspace bt709 -color_primaries bt709 -color_trc bt709")
        .fieldOrder = "progressive";
    add("h264_bt2020_10bit", "mkv", 98, 54,
        "-c:v libx264 -pix_fmt yuv420p10le -g 12 -bf 2 -x264-params scenecut=0"
        " -colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10")
        .fieldOrder = "progressive";
    // HDR, tone-mapped as the usual recipe for the ffmpeg tool does it.
    for (const char* transfer : {"smpte2084", "arib-std-b67"})
        add(std::string("h264_hdr_") + (transfer[0] == 's' ? "pq" : "hlg"), "mkv", 98, 54,
            "-c:v libx264 -pix_fmt yuv420p10le -g 12 -bf 2 -x264-params scenecut=0"
            " -colorspace bt2020nc -color_primaries bt2020 -color_trc " +
                std::string(transfer))
            .filters =
            "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
            "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
    return t;
}

// Reads the first line ffprobe prints and strips trailing newlines and commas, so "tt" and a
// newline becomes "tt". No output gives an empty string, which the caller treats as a mismatch
// because it probes only for a non-empty order.
std::string probeFieldOrder(const fs::path& file) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of csv=p=0 " +
        shellQuote(file.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start ffprobe");
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string order = got ? line : "";
    while (!order.empty() && (order.back() == '\n' || order.back() == ',')) order.pop_back();
    return order;
}

}  // namespace

const std::vector<FilmedClip>& filmedClips() {
    static const std::vector<FilmedClip> t = makeTable();
    return t;
}

const FilmedClip& filmedClipNamed(const std::string& name) {
    for (const FilmedClip& c : filmedClips())
        if (c.stored.name == name) return c;
    throw std::runtime_error("no clip " + name);
}

// The field order is probed on every call, also when the file already exists.
fs::path filmedClipPath(const FilmedClip& clip) {
    const fs::path encoded = exactClipPath(clip.stored);
    if (!clip.fieldOrder.empty() && probeFieldOrder(encoded) != clip.fieldOrder)
        throw std::runtime_error(clip.stored.name + ": field order is not " + clip.fieldOrder);
    if (!clip.matrix) return encoded;
    const std::string name = encoded.stem().string() + "-matrix." + clip.stored.container;
    // The matrix goes into a copy in the work folder, so the encoded file keeps its bytes and
    // stays usable under its own name.
    return madeOnce(encoded.parent_path() / name, [&](const fs::path& work) {
        fs::copy_file(encoded, work / name);
        writeDisplayMatrix(work / name, *clip.matrix);
        return work / name;
    });
}

DecodeOptions filmedOptions(const FilmedClip& clip) {
    // Quoting keeps the whole filter chain one shell argument. Autorotation is left at the tool's
    // default, which applies the display matrix.
    return {"", clip.filters.empty() ? "" : "-vf " + shellQuote(clip.filters)};
}

// -autorotate is an input option, so it has to stand before the file.
DecodeOptions storedOptions() { return {"-autorotate 0", ""}; }

const ReferenceDecode& filmedReference(const FilmedClip& clip) {
    return referenceDecode(filmedClipPath(clip), clip.width(), clip.height(), filmedOptions(clip));
}

const ReferenceDecode& storedReference(const FilmedClip& clip) {
    // Takes the stored size because nothing is turned here: turned_270 is decoded at 130x74, and
    // at 74x130 in filmedReference().
    return referenceDecode(filmedClipPath(clip), clip.stored.width, clip.stored.height,
                           storedOptions());
}

}  // namespace testsupport
