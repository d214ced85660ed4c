// Damaged and wrong input: qlOpen fails, or the video opens and every later
// call stays defined. Never a crash, a hang or a leak (the suite also runs
// under AddressSanitizer).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <movira.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"
#include "ReaderClips.h"
#include "TempDir.h"
#include "UniqueFd.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using readertest::clipNamed;
using readertest::clipPath;

using testsupport::readFile;
using testsupport::writeFile;

fs::path truncated(const fs::path& dir, const std::string& clip, double keep) {
    auto bytes = readFile(clipPath(clipNamed(clip)));
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    const auto path = dir / ("truncated-" + clip + clipPath(clipNamed(clip)).extension().string());
    writeFile(path, bytes);
    return path;
}

// Bytes overwritten with noise in the middle of the file.
fs::path corrupted(const fs::path& dir, const std::string& clip) {
    auto bytes = readFile(clipPath(clipNamed(clip)));
    std::mt19937 rng(7);
    for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; i += 3)
        bytes[i] = static_cast<char>(rng());
    const auto path = dir / ("corrupted-" + clip + clipPath(clipNamed(clip)).extension().string());
    writeFile(path, bytes);
    return path;
}

fs::path textFile(const fs::path& dir, const std::string& name, const std::string& text) {
    const auto path = dir / name;
    writeFile(path, text);
    return path;
}

struct BadInput {
    const char* name;
    fs::path (*make)(const fs::path& dir);
    bool mustFail;  // otherwise it may also open, and then every call must stay defined
};

const BadInput kBadInputs[] = {
    {"missing_file", [](const fs::path& d) { return d / "missing.avi"; }, true},
    {"folder",
     [](const fs::path& d) {
         fs::create_directories(d / "folder.avi");
         return d / "folder.avi";
     },
     true},
    {"empty_file", [](const fs::path& d) { return textFile(d, "empty.avi", ""); }, true},
    {"text_named_avi",
     [](const fs::path& d) { return textFile(d, "text.avi", "This is not a video.\n"); }, true},
    {"random_bytes",
     [](const fs::path& d) {
         std::string bytes(50000, '\0');
         std::mt19937 rng(3);
         for (char& b : bytes) b = static_cast<char>(rng());
         writeFile(d / "noise.mp4", bytes);
         return d / "noise.mp4";
     },
     true},
    {"audio_only",
     [](const fs::path& d) {
         const auto path = d / "sine.avi";
         // A maker that fails would turn the case into "missing file".
         if (!readertest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 " +
                              testsupport::shellQuote(path.string())))
             throw std::runtime_error("ffmpeg could not make the audio-only file");
         return path;
     },
     true},
    // Opening a FIFO blocks until a writer comes: it must be refused.
    {"fifo",
     [](const fs::path& d) {
         if (mkfifo((d / "pipe.avi").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return d / "pipe.avi";
     },
     true},
    // A device that never ends must not be read for ever.
    {"endless_device", [](const fs::path&) { return fs::path("/dev/zero"); }, true},
    // A list of other files must not make the reader open them.
    {"concat_list",
     [](const fs::path& d) {
         fs::copy_file(clipPath(clipNamed("raw_bgr24_avi")), d / "real.avi");
         return textFile(d, "list.avi", "ffconcat version 1.0\nfile 'real.avi'\n");
     },
     true},
    {"header_only", [](const fs::path& d) { return truncated(d, "h264_avi", 0.02); }, true},
    {"truncated_avi", [](const fs::path& d) { return truncated(d, "mpeg4_bframes_avi", 0.5); },
     false},
    {"truncated_mkv", [](const fs::path& d) { return truncated(d, "h264_open_gop_mkv", 0.5); },
     false},
    {"truncated_mp4", [](const fs::path& d) { return truncated(d, "h264_mp4", 0.5); }, false},
    {"truncated_mjpeg", [](const fs::path& d) { return truncated(d, "mjpeg_avi", 0.6); }, false},
    {"corrupted_mpeg4_avi", [](const fs::path& d) { return corrupted(d, "mpeg4_bframes_avi"); },
     false},
    {"corrupted_h264_avi", [](const fs::path& d) { return corrupted(d, "h264_avi"); }, false},
    {"corrupted_h264_mkv", [](const fs::path& d) { return corrupted(d, "h264_open_gop_mkv"); },
     false},
    {"corrupted_raw_avi", [](const fs::path& d) { return corrupted(d, "raw_bgr24_avi"); }, false},
};

class ReaderBadInputTest : public testing::TestWithParam<int> {};

TEST_P(ReaderBadInputTest, FailsOrStaysDefined) {
    const BadInput& input = kBadInputs[GetParam()];
    const testsupport::TempDir dir("movira-bad");
    const auto path = input.make(dir);
    const auto owner = testsupport::openVideo(path);
    void* video = owner.get();
    if (input.mustFail) {
        EXPECT_EQ(video, nullptr);
    } else if (video) {
        const unsigned count = qlGetFrameCount(video);
        const unsigned width = qlGetWidth(video);
        const unsigned height = qlGetHeight(video);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(qlGetFrameByteSize(video), ((width * 3 + 3) & ~3u) * height);
        unsigned char* buffer = qlGetFrame(video);
        ASSERT_NE(buffer, nullptr);
        std::vector<unsigned> positions;
        for (unsigned n = 0; n < count + 2; ++n) positions.push_back(n);
        for (unsigned n = count + 2; n-- > 0;) positions.push_back(n);
        std::mt19937 rng(11);
        for (int i = 0; i < 60; ++i) positions.push_back(rng() % (count + 3));
        for (unsigned n : positions) {
            qlSetPositionFrame(video, n);
            ASSERT_EQ(qlGetFrame(video), buffer);
            // Learned from a damaged stream too, a group start never lies
            // past its frame.
            ASSERT_LE(qlGetGroupStart(video, n), std::min(n, count - 1)) << "frame " << n;
            // Touch every byte: the buffer must stay fully readable.
            unsigned sum = 0;
            for (unsigned i = 0; i < qlGetFrameByteSize(video); ++i) sum += buffer[i];
            (void)sum;
        }
    }
}

std::string badName(const testing::TestParamInfo<int>& info) { return kBadInputs[info.param].name; }

// The library logs nothing: FFmpeg, left alone, writes a line to stderr for
// every damaged packet.
TEST(ReaderQuiet, DamagedFileWritesNothingToStderr) {
    const testsupport::TempDir dir("movira-quiet");
    const auto path = corrupted(dir, "mpeg4_bframes_avi");
    const auto log = dir / "stderr.txt";
    std::fflush(stderr);
    const tamber::UniqueFd saved(dup(2));
    const tamber::UniqueFd file(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(file);
    dup2(file.get(), 2);
    void* video = qlOpen(path.wstring().c_str());
    for (unsigned n = 0; video && n < qlGetFrameCount(video); ++n) qlSetPositionFrame(video, n);
    qlClose(video);
    std::fflush(stderr);
    dup2(saved.get(), 2);
    EXPECT_EQ(fs::file_size(log), 0u) << std::ifstream(log).rdbuf();
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReaderBadInputTest,
                         testing::Range(0, static_cast<int>(std::size(kBadInputs))), badName);

// A video emptied or overwritten while it is open: the frames asked for
// then are not decoded (the buffer keeps its pixels, or a frame decoded
// before the change comes back from memory; a copy into the caller's
// buffer says it failed), and the handle stays usable and closes. The
// demuxer used to free its context when opening the file afresh failed,
// and the next seek used it.
struct Change {
    const char* name;
    void (*apply)(const fs::path& file);
};

const Change kChanges[] = {
    {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
    {"overwritten",
     [](const fs::path& file) {
         std::string bytes(fs::file_size(file), '\0');
         std::mt19937 rng(5);
         for (char& b : bytes) b = static_cast<char>(rng());
         // In place, as another program writing the file would.
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary)
             .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
     }},
};

const char* const kChangedClips[] = {"h264_open_g48_bf3", "h264_open_g48_bf3_avi",
                                     "h264_open_g48_bf3_mkv", "mpeg2_ps", "mpeg2_g48_ts"};

class ReaderChangedFileTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ReaderChangedFileTest, LaterSeeksKeepThePixelsAndTheHandleCloses) {
    const auto& clip = testsupport::exactClipNamed(kChangedClips[std::get<0>(GetParam())]);
    const Change& change = kChanges[std::get<1>(GetParam())];
    const auto& ref = testsupport::referenceDecode(clip);
    const testsupport::TempDir dir("movira-changed");
    const auto file = dir / ("video." + clip.container);
    fs::copy_file(testsupport::exactClipPath(clip), file);

    void* video = qlOpen(file.wstring().c_str());
    ASSERT_NE(video, nullptr);
    const unsigned count = qlGetFrameCount(video);
    for (unsigned n = 0; n < 12; ++n) qlSetPositionFrame(video, n);
    change.apply(file);
    uint64_t before = testsupport::bitmapDigest(qlGetFrame(video), clip.width, clip.height);
    std::vector<unsigned char> copy(qlGetFrameByteSize(video));
    // Backwards, far jumps and the start again: seeks and fresh opens.
    for (const unsigned n : {count - 1, count / 2, 3u, count - 20, 60u, 0u, 1u, 140u, 7u}) {
        // A copy said to be decoded is frame n itself.
        if (qlCopyFrame(video, n, copy.data()) == 1) {
            EXPECT_EQ(testsupport::bitmapDigest(copy.data(), clip.width, clip.height),
                      ref.digests.at(n))
                << "a copy of frame " << n << " reported decoded is not frame " << n;
        }
        qlSetPositionFrame(video, n);
        const uint64_t now = testsupport::bitmapDigest(qlGetFrame(video), clip.width, clip.height);
        EXPECT_TRUE(now == before || now == ref.digests.at(n))
            << "frame " << n << " holds pixels of neither the frame before nor frame " << n;
        before = now;
    }
    EXPECT_EQ(qlGetFrameCount(video), count);
    qlClose(video);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ReaderChangedFileTest,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kChangedClips))),
                     testing::Range(0, static_cast<int>(std::size(kChanges)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
        return std::string(kChangedClips[std::get<0>(info.param)]) + "_" +
               kChanges[std::get<1>(info.param)].name;
    });

// A file cut off part way: the count is what a full decode of the cut file
// yields, and every frame is that decode's frame. An MP4 whose index comes
// first lists the packet cut in half; counting it gave one frame too many,
// the last one a stale copy.
const char* const kCutClips[] = {"h264_faststart_mp4", "mpeg4_faststart_mp4",
                                 "h264_open_g48_bf3_avi", "h264_open_g48_bf3_mkv", "mpeg2_ps"};
constexpr int kCutPercents[] = {35, 50, 80, 97};

class ReaderCutFileTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ReaderCutFileTest, CountAndFramesAreTheCutFilesFullDecode) {
    const auto& clip = testsupport::exactClipNamed(kCutClips[std::get<0>(GetParam())]);
    const int percent = kCutPercents[std::get<1>(GetParam())];
    // In the shared folder: the reference decode is kept beside it.
    const auto file =
        testsupport::sharedClipFolder() / ("cut-" + std::to_string(percent) + "-" +
                                           testsupport::exactClipPath(clip).filename().string());
    if (!fs::exists(file)) {
        auto bytes = readFile(testsupport::exactClipPath(clip));
        bytes.resize(bytes.size() * static_cast<size_t>(percent) / 100);
        const auto work = fs::path(file.string() + "." + std::to_string(getpid()));
        writeFile(work, bytes);
        fs::rename(work, file);
    }
    const auto& ref = testsupport::referenceDecode(file, clip.width, clip.height);
    const auto video = testsupport::openVideo(file);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetFrameCount(video.get()), ref.digests.size());
    const auto count = static_cast<unsigned>(ref.digests.size());
    std::vector<unsigned> order;
    for (unsigned n = 0; n < count; ++n) order.push_back(n);
    for (unsigned n = count; n-- > 0;) order.push_back(n);
    for (const unsigned n : order) {
        qlSetPositionFrame(video.get(), n);
        ASSERT_EQ(testsupport::bitmapDigest(qlGetFrame(video.get()), clip.width, clip.height),
                  ref.digests[n])
            << "frame " << n << " of " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ReaderCutFileTest,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kCutClips))),
                     testing::Range(0, static_cast<int>(std::size(kCutPercents)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
        return std::string(kCutClips[std::get<0>(info.param)]) + "_" +
               std::to_string(kCutPercents[std::get<1>(info.param)]) + "_percent";
    });

// Bytes this process has read through read() and its kin so far.
uint64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A small video with a large sparse tail (a file grown with truncate, or
// preallocated): the tail holds only zeros. Containers that hunt for their
// next chunk read all of it at open, byte by byte, which blocked qlOpen
// for seconds per gigabyte. The file must open reading little more than
// its data, with the same frames.
const char* const kSparseClips[] = {"h264_open_g48_bf3_avi", "mpeg2_ps", "h264_open_g48_bf3_mkv",
                                    "h264_open_g48_bf3"};

class ReaderSparseTailTest : public testing::TestWithParam<int> {};

TEST_P(ReaderSparseTailTest, OpenReadsTheDataNotTheHole) {
    const auto& clip = testsupport::exactClipNamed(kSparseClips[GetParam()]);
    const auto& ref = testsupport::referenceDecode(clip);
    const testsupport::TempDir dir("movira-sparse");
    const auto file = dir / ("video." + clip.container);
    fs::copy_file(testsupport::exactClipPath(clip), file);
    const uintmax_t data = fs::file_size(file);
    constexpr uintmax_t kTail = uintmax_t{512} << 20;
    fs::resize_file(file, data + kTail);

    const uint64_t before = bytesReadByProcess();
    const auto video = testsupport::openVideo(file);
    const uint64_t read = bytesReadByProcess() - before;
    ASSERT_NE(video, nullptr);
    EXPECT_LT(read, kTail / 32) << "bytes read at open for " << data << " bytes of data";
    ASSERT_EQ(qlGetFrameCount(video.get()), ref.digests.size());
    for (unsigned n : {static_cast<unsigned>(ref.digests.size()) - 1, 0u, 77u}) {
        qlSetPositionFrame(video.get(), n);
        EXPECT_EQ(testsupport::bitmapDigest(qlGetFrame(video.get()), clip.width, clip.height),
                  ref.digests[n])
            << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ReaderSparseTailTest,
                         testing::Range(0, static_cast<int>(std::size(kSparseClips))),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(kSparseClips[info.param]);
                         });

}  // namespace
