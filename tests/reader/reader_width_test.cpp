// Every width, pixel by pixel: YUV frames converted to the bitmap layout
// must equal the ffmpeg tool's decode to bgr24 byte for byte, on every
// column of every row. The converter's fast paths work in blocks of 8 or 16
// pixels; on tight 4-byte-padded rows they left the last columns black or
// wrote into the next row's first ones. The compact form of each frame,
// expanded, must pass the same check, also from a copy of its bytes moved
// off their alignment.

#include <gtest/gtest.h>
#include <movira.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"
#include "ReaderClips.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellQuote;

constexpr int kFrames = 3;

struct WidthCase {
    std::string name;
    int width;
    int height;
    std::string container;
    std::string codecArgs;
};

std::vector<WidthCase> makeCases() {
    std::vector<WidthCase> cases;
    // H.264 4:2:0 needs an even width; FFV1 takes 4:2:0 at any width, so odd
    // widths reach the same converter.
    const auto plain = [&](int width) {
        if (width % 2 == 0)
            cases.push_back({"yuv420p_h264_" + std::to_string(width), width, 8, "mp4",
                             "-c:v libx264 -pix_fmt yuv420p"});
        else
            cases.push_back({"yuv420p_ffv1_" + std::to_string(width), width, 8, "mkv",
                             "-c:v ffv1 -pix_fmt yuv420p"});
    };
    for (int w = 1; w <= 64; ++w) plain(w);
    for (int w : {426, 640, 854, 1280, 1366, 1920}) plain(w);
    // Other sampling, depths and codecs take other converters.
    for (int w : {30, 426, 854}) {
        const std::string n = std::to_string(w);
        cases.push_back({"yuv422p_h264_" + n, w, 8, "mkv", "-c:v libx264 -pix_fmt yuv422p"});
        cases.push_back({"yuv420p10_h264_" + n, w, 8, "mkv", "-c:v libx264 -pix_fmt yuv420p10le"});
        cases.push_back({"yuv444p_h264_" + n, w, 8, "mkv", "-c:v libx264 -pix_fmt yuv444p"});
        cases.push_back({"mjpeg_" + n, w, 8, "avi", "-c:v mjpeg -q:v 3"});
    }
    for (int w : {37, 854})
        cases.push_back({"mjpeg_" + std::to_string(w) + "x7", w, 7, "avi", "-c:v mjpeg -q:v 3"});
    // An odd height takes the general converter.
    for (int w : {13, 426, 854})
        cases.push_back({"yuv420p_ffv1_" + std::to_string(w) + "x7", w, 7, "mkv",
                         "-c:v ffv1 -pix_fmt yuv420p"});
    return cases;
}

const std::vector<WidthCase>& cases() {
    static const std::vector<WidthCase> all = makeCases();
    return all;
}

const WidthCase& caseNamed(const std::string& name) {
    for (const WidthCase& c : cases())
        if (c.name == name) return c;
    throw std::runtime_error("no case " + name);
}

// All clips and their reference decodes, made by two ffmpeg runs (one
// encoding every clip from one source, one decoding them all) into one
// folder that the test processes share.
fs::path bundle() {
    std::string recipe;
    for (const WidthCase& c : cases())
        recipe += c.name + "/" + std::to_string(c.height) + "/" + c.codecArgs + ";";
    uint32_t h = 2166136261u;
    for (char ch : recipe) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x", h);
    const fs::path dir = testsupport::sharedClipFolder() / (std::string("widths-") + digest);
    return testsupport::madeOnce(dir, [](const fs::path& work) {
        // One thread per stream: the pictures are tiny, and a run of this
        // many streams with a thread per core for each ran out of threads.
        std::ostringstream encode;
        encode << "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_threads 1 -f lavfi -i "
                  "testsrc2=size=1920x8:rate=25,format=yuv444p";
        for (const WidthCase& c : cases())
            encode << " -frames:v " << kFrames << " -filter:v crop=" << c.width << ":" << c.height
                   << ":0:0 -threads 1 " << c.codecArgs << " "
                   << shellQuote((work / "made" / (c.name + "." + c.container)).string());
        fs::create_directories(work / "made");
        if (!readertest::run(encode.str())) throw std::runtime_error("encoding failed");
        std::ostringstream decode;
        decode << "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_threads 1";
        for (const WidthCase& c : cases())
            decode << " -threads 1 -i "
                   << shellQuote((work / "made" / (c.name + "." + c.container)).string());
        for (size_t i = 0; i < cases().size(); ++i)
            decode << " -map " << i
                   << ":v -threads 1 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 "
                   << shellQuote((work / "made" / (cases()[i].name + ".bgr")).string());
        if (!readertest::run(decode.str())) throw std::runtime_error("reference decode failed");
        return work / "made";
    });
}

class ReaderWidthTest : public testing::TestWithParam<std::string> {};

TEST_P(ReaderWidthTest, FramesEqualTheToolsDecodeOnEveryColumn) {
    const WidthCase& c = caseNamed(GetParam());
    const fs::path dir = bundle();
    const auto reference = testsupport::readFile(dir / (c.name + ".bgr"));
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
    ASSERT_EQ(reference.size(), frameBytes * kFrames);

    const auto video = testsupport::openVideo(dir / (c.name + "." + c.container));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(c.width));
    ASSERT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(c.height));
    ASSERT_EQ(qlGetFrameCount(video.get()), static_cast<unsigned>(kFrames));
    const int stride = testsupport::paddedRowBytes(c.width);
    ASSERT_EQ(qlGetFrameByteSize(video.get()), static_cast<unsigned>(stride * c.height));

    // The check has teeth: the reference's last and first columns are not
    // black, so columns left out or overwritten show.
    const auto* ref0 = reinterpret_cast<const uint8_t*>(reference.data());
    int lit = 0;
    for (int y = 0; y < c.height; ++y)
        for (int i = 0; i < 3; ++i)
            lit += ref0[(static_cast<size_t>(y) * c.width + c.width - 1) * 3 + i] +
                   ref0[static_cast<size_t>(y) * c.width * 3 + i];
    ASSERT_GT(lit, 0);

    const auto equalsReference = [&](const uint8_t* got, int n, const std::string& what) {
        const auto* want = reinterpret_cast<const uint8_t*>(reference.data()) + n * frameBytes;
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* row = got + static_cast<size_t>(c.height - 1 - y) * stride;
            const uint8_t* wantRow = want + static_cast<size_t>(y) * c.width * 3;
            for (int x = 0; x < c.width; ++x)
                if (std::memcmp(row + x * 3, wantRow + x * 3, 3) != 0) {
                    ADD_FAILURE() << what << ": frame " << n << " row " << y << " column " << x
                                  << " of " << c.width;
                    return false;
                }
            // The row's padding is part of the bytes handed out: defined.
            for (int p = c.width * 3; p < stride; ++p)
                if (row[p] != 0) {
                    ADD_FAILURE() << what << ": padding of row " << y;
                    return false;
                }
        }
        return true;
    };

    const size_t bitmapBytes = static_cast<size_t>(stride) * c.height;
    const unsigned compactBytes = qlGetCompactByteSize(video.get());
    ASSERT_GT(compactBytes, 0u);
    std::vector<uint8_t> compact(compactBytes);
    std::vector<uint8_t> expanded(bitmapBytes);
    std::vector<uint8_t> fromMoved(bitmapBytes);
    // Backwards, so that each frame is decoded after another one.
    for (int n = kFrames; n-- > 0;) {
        qlSetPositionFrame(video.get(), static_cast<unsigned>(n));
        if (!equalsReference(qlGetFrame(video.get()), n, "qlGetFrame")) return;
        ASSERT_EQ(qlCopyCompactFrame(video.get(), static_cast<unsigned>(n), compact.data()), 1);
        std::fill(expanded.begin(), expanded.end(), 0xa5);
        ASSERT_EQ(qlExpandFrame(compact.data(), compactBytes, expanded.data(),
                                static_cast<unsigned>(bitmapBytes)),
                  1);
        if (!equalsReference(expanded.data(), n, "expanded")) return;
        // The bytes may be moved: planes off their alignment expand alike.
        // (Each copy ends where its allocation does, for the sanitizers.)
        for (size_t offset = 1; offset <= 7; ++offset) {
            std::vector<uint8_t> moved(offset + compactBytes);
            std::copy(compact.begin(), compact.end(), moved.begin() + static_cast<long>(offset));
            std::fill(fromMoved.begin(), fromMoved.end(), 0xa5);
            ASSERT_EQ(qlExpandFrame(moved.data() + offset, compactBytes, fromMoved.data(),
                                    static_cast<unsigned>(bitmapBytes)),
                      1)
                << "moved by " << offset;
            ASSERT_EQ(std::memcmp(fromMoved.data(), expanded.data(), bitmapBytes), 0)
                << "frame " << n << " moved by " << offset;
        }
    }
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const WidthCase& c : cases()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Widths, ReaderWidthTest, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
