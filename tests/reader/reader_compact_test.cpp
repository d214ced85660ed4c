// The compact form of frames (qlGetCompactByteSize, qlCopyCompactFrame,
// qlExpandFrame): sizes and copies of nothing, bytes written and moved
// anywhere in memory, bytes a caller damaged, streams whose picture changes
// mid-way, and expansion on other threads and after the video is closed.
//
// Buffers the library must stay inside of end where an unmapped page
// begins: a read or write past them stops the test in any build, also in
// FFmpeg's own code, which the address sanitizer does not instrument.

#include <gtest/gtest.h>
#include <movira.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CompactFrame.h"
#include "ExactClips.h"
#include "MoviraVideo.h"
#include "ReaderClips.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::ClipSpec;
using testsupport::MoviraVideo;

// Bytes that end where an unmapped page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : m_size(size) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        m_length = body + page;
        void* p =
            mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        m_base = static_cast<uint8_t*>(p);
        if (mprotect(m_base + body, page, PROT_NONE) != 0) {
            munmap(m_base, m_length);
            throw std::runtime_error("mprotect failed");
        }
        m_data = m_base + body - size;
    }
    explicit GuardedBytes(const Bytes& bytes) : GuardedBytes(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), m_data);
    }
    ~GuardedBytes() { munmap(m_base, m_length); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    size_t m_length = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// A pattern no conversion writes by chance: a buffer left untouched shows.
uint8_t patternByte(size_t i) { return static_cast<uint8_t>(0xa5 ^ (i * 29)); }
void fillPattern(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = patternByte(i);
}
// Whether p[from .. to) still holds the pattern fillPattern(p, ...) wrote.
bool holdsPattern(const uint8_t* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != patternByte(i)) return false;
    return true;
}
bool holdsPattern(const uint8_t* p, size_t n) { return holdsPattern(p, 0, n); }

// The fields of a compact frame's header, 32-bit words in native byte
// order, where the library's own layout puts them.
using movira::CompactHeader;
constexpr size_t kHeaderBytes = sizeof(CompactHeader);
enum HeaderField : size_t {
    kMagic = offsetof(CompactHeader, magic),
    kTotalBytes = offsetof(CompactHeader, totalBytes),
    kWidth = offsetof(CompactHeader, width),
    kHeight = offsetof(CompactHeader, height),
    kFormat = offsetof(CompactHeader, format),
    kColorspace = offsetof(CompactHeader, colorspace),
    kColorRange = offsetof(CompactHeader, colorRange),
    kBitmapWidth = offsetof(CompactHeader, bitmapWidth),
    kBitmapHeight = offsetof(CompactHeader, bitmapHeight),
    kDataOffset = offsetof(CompactHeader, dataOffset),
    kReserved = offsetof(CompactHeader, reserved),  // up to the header's end
};

uint32_t wordAt(const uint8_t* compact, size_t field) {
    uint32_t v;
    std::memcpy(&v, compact + field, sizeof v);
    return v;
}
void setWord(uint8_t* compact, size_t field, uint32_t v) {
    std::memcpy(compact + field, &v, sizeof v);
}

uint32_t fnv(const std::string& text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// A clip of this suite's own in the shared folder: its segments' files, made
// by the ffmpeg tool, one after another byte for byte (MPEG-TS streams join
// that way). Every frame shows its number in the whole file.
fs::path ownClip(const std::string& name, const std::vector<ClipSpec>& segments) {
    std::string recipe;
    for (const ClipSpec& s : segments)
        recipe += std::to_string(s.width) + "x" + std::to_string(s.height) + "/" +
                  std::to_string(s.frames) + "/" + s.container + "/" + s.codecArgs + ";";
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x", fnv(recipe));
    const std::string file = "compact-" + name + "-" + digest + "." + segments.front().container;
    return testsupport::madeOnce(testsupport::sharedClipFolder() / file, [&](const fs::path& work) {
        std::string joined;
        int first = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            const ClipSpec& s = segments[i];
            const fs::path segment = testsupport::makeClipWith(
                work, "segment" + std::to_string(i), s, [&](std::vector<uint8_t>& frame, int n) {
                    testsupport::drawFrame(frame, s.width, s.height, first + n);
                });
            joined += testsupport::readFile(segment);
            first += s.frames;
        }
        testsupport::writeFile(work / file, joined);
        return work / file;
    });
}

ClipSpec spec(int width, int height, int frames, const std::string& container,
              const std::string& codecArgs) {
    return {width, height, frames, 25, 1, container, codecArgs};
}

// Kinds of picture the reader's shared clips do not have.
const std::vector<std::pair<std::string, ClipSpec>>& ownKinds() {
    static const std::vector<std::pair<std::string, ClipSpec>> kinds = {
        // A width whose rows need no padding: the compact form's size shows.
        {"yuv420p_h264_256x144", spec(256, 144, 3, "mp4", "-c:v libx264 -pix_fmt yuv420p")},
        {"yuv420p10_h264_70x30", spec(70, 30, 6, "mkv", "-c:v libx264 -pix_fmt yuv420p10le")},
        {"yuv420p_ffv1_13x7", spec(13, 7, 6, "mkv", "-c:v ffv1 -pix_fmt yuv420p")},
        {"gray_ffv1_37x9", spec(37, 9, 6, "mkv", "-c:v ffv1 -pix_fmt gray")},
        {"yuva420p_ffv1_45x11", spec(45, 11, 6, "mkv", "-c:v ffv1 -pix_fmt yuva420p")},
        // Widths whose rows of every plane fill their 64-byte alignment: the
        // last row of the last plane ends where the planes do, so a
        // converter reading a few bytes past a row reads past the planes.
        {"rgb24_raw_640x8", spec(640, 8, 3, "nut", "-c:v rawvideo -pix_fmt rgb24")},
        {"bgr24_raw_128x8", spec(128, 8, 3, "avi", "-c:v rawvideo -pix_fmt bgr24")},
        {"nv12_raw_128x8", spec(128, 8, 3, "nut", "-c:v rawvideo -pix_fmt nv12")},
        {"yuv420p_h264_128x16", spec(128, 16, 3, "mkv", "-c:v libx264 -pix_fmt yuv420p")},
        {"yuv422p_h264_128x16", spec(128, 16, 3, "mkv", "-c:v libx264 -pix_fmt yuv422p")},
        {"yuv444p_h264_64x16", spec(64, 16, 3, "mkv", "-c:v libx264 -pix_fmt yuv444p")},
        {"yuv420p10_h264_128x16", spec(128, 16, 3, "mkv", "-c:v libx264 -pix_fmt yuv420p10le")},
        {"yuvj422p_mjpeg_128x16", spec(128, 16, 3, "avi", "-c:v mjpeg -pix_fmt yuvj422p -q:v 3")},
        {"gray_ffv1_64x8", spec(64, 8, 3, "mkv", "-c:v ffv1 -pix_fmt gray")},
        {"yuva420p_ffv1_128x8", spec(128, 8, 3, "mkv", "-c:v ffv1 -pix_fmt yuva420p")},
        // The same picture as h264_mp4 but other colours: a converter kept
        // for one of them gives the other wrong colours.
        {"yuv420p_h264_bt709", spec(160, 120, 6, "mp4",
                                    "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 "
                                    "-color_primaries bt709 -color_trc bt709")},
        // (VP9 keeps the format and marks the range; H.264 would change
        // the format to yuvj420p.)
        {"yuv420p_vp9_full_range",
         spec(160, 120, 6, "webm",
              "-c:v libvpx-vp9 -pix_fmt yuv420p -color_range pc -deadline realtime -cpu-used 8")},
    };
    return kinds;
}

// The shared reader clips of every pixel format they have, and the kinds
// above.
const std::vector<std::string>& kindNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"raw_bgr24_avi",     "raw_odd_width_avi", "raw_pal8_avi",
                                      "mjpeg_avi",         "mpeg4_bframes_avi", "h264_mp4",
                                      "h264_odd_width_avi"};
        for (const auto& kind : ownKinds()) n.push_back(kind.first);
        return n;
    }();
    return names;
}

MoviraVideo openKind(const std::string& name) {
    for (const auto& kind : ownKinds())
        if (kind.first == name) return testsupport::openVideo(ownClip(name, {kind.second}));
    return testsupport::openVideo(readertest::clipPath(readertest::clipNamed(name)));
}

// One frame in both forms, as a video hands them out.
struct Sample {
    Bytes compact;  // exactly qlGetCompactByteSize bytes
    Bytes bitmap;   // qlCopyFrame's bytes
    unsigned height = 0;
};

Sample sampleOf(void* video, unsigned n) {
    Sample s{Bytes(qlGetCompactByteSize(video)), Bytes(qlGetFrameByteSize(video)),
             qlGetHeight(video)};
    if (qlCopyFrame(video, n, s.bitmap.data()) != 1 ||
        qlCopyCompactFrame(video, n, s.compact.data()) != 1)
        throw std::runtime_error("frame " + std::to_string(n) + " has no compact form");
    return s;
}

// Expands on this thread into a bitmap of its own (ending at an unmapped
// page): whether that gave exactly `want`.
bool expandsTo(const uint8_t* compact, size_t compactBytes, const Bytes& want) {
    GuardedBytes bitmap(want.size());
    fillPattern(bitmap.data(), bitmap.size());
    return qlExpandFrame(compact, static_cast<unsigned>(compactBytes), bitmap.data(),
                         static_cast<unsigned>(bitmap.size())) == 1 &&
           std::memcmp(bitmap.data(), want.data(), want.size()) == 0;
}

// ---------------------------------------------------------------------------
// Sizes, and copies of nothing.

// Catches sizes and copies that lie: no video has no compact form and
// copies nothing; a null buffer, or a frame at or past the end, is no copy
// and leaves the buffer as it was; 4:2:0 takes about half the bitmap's
// bytes (what the form is for: planes of subsampled chroma, not converted
// pixels) and every kind more than its header.
TEST(ReaderCompact, SizesAndCopiesOfNothing) {
    Bytes buffer(256);
    fillPattern(buffer.data(), buffer.size());
    EXPECT_EQ(qlGetCompactByteSize(nullptr), 0u);
    EXPECT_EQ(qlCopyCompactFrame(nullptr, 0, buffer.data()), 0);
    EXPECT_TRUE(holdsPattern(buffer.data(), buffer.size()));

    {
        const auto video = openKind("yuv420p_h264_256x144");
        ASSERT_NE(video, nullptr);
        const unsigned bitmapBytes = qlGetFrameByteSize(video.get());
        ASSERT_EQ(bitmapBytes, 256u * 3 * 144);
        const unsigned compact = qlGetCompactByteSize(video.get());
        EXPECT_GE(compact, bitmapBytes / 2 + kHeaderBytes);
        // The header, and room to align the planes.
        EXPECT_LE(compact, bitmapBytes / 2 + 4 * kHeaderBytes);
    }

    for (const std::string& name : kindNames()) {
        SCOPED_TRACE(name);
        const auto video = openKind(name);
        ASSERT_NE(video, nullptr);
        void* v = video.get();
        const unsigned count = qlGetFrameCount(v);
        const unsigned pixels = qlGetWidth(v) * qlGetHeight(v);
        const size_t size = qlGetCompactByteSize(v);
        // At least a byte a pixel (gray), and the header.
        ASSERT_GE(size, pixels + kHeaderBytes);
        GuardedBytes compact(size);
        fillPattern(compact.data(), size);
        for (unsigned n : {count, count + 1, UINT_MAX})
            EXPECT_EQ(qlCopyCompactFrame(v, n, compact.data()), 0) << "frame " << n;
        EXPECT_EQ(qlCopyCompactFrame(v, 0, nullptr), 0);
        EXPECT_TRUE(holdsPattern(compact.data(), size)) << "a copy of nothing wrote";
        EXPECT_EQ(qlCopyCompactFrame(v, count - 1, compact.data()), 1);
    }
}

// Catches a compact copy that disturbs the video's own frame buffer or its
// "same frame again does nothing" rule, or that holds a neighbour rather
// than the frame: copies in an order that seeks back and forth through
// B-frame groups expand to the ffmpeg tool's decode of that frame.
TEST(ReaderCompact, CopyIsTheFrameAndLeavesTheVideosBufferAlone) {
    for (const char* name : {"h264_mp4", "mpeg4_bframes_avi"}) {
        SCOPED_TRACE(name);
        const auto video = openKind(name);
        ASSERT_NE(video, nullptr);
        void* v = video.get();
        const unsigned count = qlGetFrameCount(v);
        const size_t bytes = qlGetFrameByteSize(v);
        const auto& ref = readertest::referenceOf(readertest::clipNamed(name));
        qlSetPositionFrame(v, 5);
        std::memset(qlGetFrame(v), 0x5a, bytes);  // a caller's drawing
        Bytes compact(qlGetCompactByteSize(v));
        for (unsigned n : {0u, count - 1, 2u, count / 2, 1u, count / 2 - 1, 5u}) {
            ASSERT_EQ(qlCopyCompactFrame(v, n, compact.data()), 1) << "frame " << n;
            EXPECT_TRUE(expandsTo(compact.data(), compact.size(), ref.bitmaps.at(n)))
                << "frame " << n;
        }
        EXPECT_EQ(qlGetFrame(v)[bytes / 2], 0x5a) << "the video's buffer changed";
        qlSetPositionFrame(v, 5);
        EXPECT_EQ(qlGetFrame(v)[bytes / 2], 0x5a) << "frame 5 was decoded again";
        qlSetPositionFrame(v, 6);
        EXPECT_EQ(std::memcmp(qlGetFrame(v), ref.bitmaps.at(6).data(), bytes), 0);
    }
}

// ---------------------------------------------------------------------------
// Every kind of picture, wherever its bytes lie.

class ReaderCompactKindTest : public testing::TestWithParam<std::string> {};

// Catches an expansion that is not qlCopyFrame's bytes, a copy that writes
// outside its qlGetCompactByteSize bytes, and a layout that depends on the
// address it was written at or reads past its planes: frames written at
// each of the 64 places a 64-byte boundary can fall, expanded there and
// after a move to bytes that end at an unmapped page, into a bitmap that
// ends at one.
TEST_P(ReaderCompactKindTest, ExpandsExactlyWhereverWrittenOrMoved) {
    const auto video = openKind(GetParam());
    ASSERT_NE(video, nullptr);
    void* v = video.get();
    const unsigned count = qlGetFrameCount(v);
    const size_t size = qlGetCompactByteSize(v);
    ASSERT_GT(size, kHeaderBytes);
    Bytes want(qlGetFrameByteSize(v));
    // Room before and after the copy, to see that it stays inside.
    constexpr size_t kMargin = 64;
    Bytes written(kMargin + size + kMargin);
    GuardedBytes moved(size);
    for (unsigned r = 0; r < 64; ++r) {
        const unsigned n = r * 7 % count;
        ASSERT_EQ(qlCopyFrame(v, n, want.data()), 1);
        fillPattern(written.data(), written.size());
        uint8_t* at = written.data() + r;
        ASSERT_EQ(qlCopyCompactFrame(v, n, at), 1) << "frame " << n;
        ASSERT_TRUE(holdsPattern(written.data(), 0, r)) << "wrote before the buffer, at " << r;
        ASSERT_TRUE(holdsPattern(written.data(), r + size, written.size()))
            << "wrote past the buffer, at " << r;
        EXPECT_TRUE(expandsTo(at, size, want)) << "frame " << n << " written at " << r;
        std::memcpy(moved.data(), at, size);
        ASSERT_TRUE(expandsTo(moved.data(), size, want))
            << "frame " << n << " written at " << r << ", moved";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderCompactKindTest, testing::ValuesIn(kindNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// ---------------------------------------------------------------------------
// Compact bytes a caller damaged: the expansion reads memory it is handed.

enum class Verdict {
    Rejected,  // 0, the bitmap untouched
    Either,    // 0 (the bitmap untouched) or 1: a change that reads nothing outside
    Harmless,  // 1 with the same bytes, or 0 with the bitmap untouched
};

// Real frames of several layouts: planes and subsampling, a palette, odd
// widths (rows of the bitmap padded).
const std::vector<std::string>& damagedKinds() {
    static const std::vector<std::string> kinds = {"h264_mp4", "h264_odd_width_avi", "raw_pal8_avi",
                                                   "raw_odd_width_avi"};
    return kinds;
}

const Sample& damageSample(const std::string& kind) {
    static std::map<std::string, Sample> made;
    const auto found = made.find(kind);
    if (found != made.end()) return found->second;
    const auto video = openKind(kind);
    if (!video) throw std::runtime_error("cannot open " + kind);
    return made.emplace(kind, sampleOf(video.get(), 7)).first->second;
}

// Expands `compact` (its bytes end at an unmapped page) into a patterned
// bitmap of bitmapBytes that ends at one; adds a failure when the outcome
// is not the verdict. `touchable`: the change may reach the conversion and
// fail there, where a partly written bitmap is allowed.
bool expectVerdict(const GuardedBytes& compact, unsigned compactBytes, const Sample& sample,
                   size_t bitmapBytes, Verdict verdict, bool touchable, const std::string& what) {
    GuardedBytes bitmap(bitmapBytes);
    fillPattern(bitmap.data(), bitmapBytes);
    const int got = qlExpandFrame(compact.data(), compactBytes, bitmap.data(),
                                  static_cast<unsigned>(bitmapBytes));
    if (got == 0) {
        if (touchable || holdsPattern(bitmap.data(), bitmapBytes)) return true;
        ADD_FAILURE() << what << ": rejected, but the bitmap was written";
        return false;
    }
    if (got == 1 && verdict == Verdict::Either) return true;
    if (got == 1 && verdict == Verdict::Harmless) {
        if (bitmapBytes == sample.bitmap.size() &&
            std::memcmp(bitmap.data(), sample.bitmap.data(), bitmapBytes) == 0)
            return true;
        ADD_FAILURE() << what << ": accepted, with other pixels";
        return false;
    }
    ADD_FAILURE() << what << ": returned " << got;
    return false;
}

struct FieldDamage {
    const char* field;
    size_t offset;
    bool mayBeHarmless;  // a value one off (an enum still in range) may describe planes inside
};

// Catches a header field that the expansion trusts: each field set to 0,
// -1, huge, past a limit and one off, on frames of several layouts. Sizes
// and enums far out of range, a wrong magic or size, a bitmap of other
// rows, planes beginning inside the header or past where they can fit:
// rejected, the bitmap untouched. One off of a picture size, a pixel format
// or colour, or the planes' offset can still describe planes inside the
// bytes: rejected or expanded. The reserved words change nothing.
TEST(ReaderCompactDamage, DamagedHeaderFieldsAreRejectedOrHarmless) {
    const FieldDamage fields[] = {
        {"magic", kMagic, false},
        {"totalBytes", kTotalBytes, false},
        {"width", kWidth, true},
        {"height", kHeight, true},
        {"format", kFormat, true},
        {"colorspace", kColorspace, true},
        {"colorRange", kColorRange, true},
        {"bitmapWidth", kBitmapWidth, true},
        {"bitmapHeight", kBitmapHeight, false},
        {"dataOffset", kDataOffset, true},
    };
    for (const std::string& kind : damagedKinds()) {
        SCOPED_TRACE(kind);
        const Sample& sample = damageSample(kind);
        const size_t size = sample.compact.size();
        GuardedBytes compact(sample.compact);
        const auto check = [&](size_t offset, uint32_t value, Verdict verdict, const char* name,
                               const std::string& change) {
            std::memcpy(compact.data(), sample.compact.data(), kHeaderBytes);
            setWord(compact.data(), offset, value);
            return expectVerdict(compact, static_cast<unsigned>(size), sample, sample.bitmap.size(),
                                 verdict, offset == kFormat && verdict == Verdict::Either,
                                 std::string(name) + " " + change);
        };
        for (const FieldDamage& f : fields) {
            const uint32_t real = wordAt(sample.compact.data(), f.offset);
            const struct {
                const char* change;
                uint32_t value;
                bool isOneOff;
            } values[] = {
                {"0", 0, false},
                {"-1", 0xffffffffu, false},
                {"INT_MAX", 0x7fffffffu, false},
                {"INT_MIN", 0x80000000u, false},
                {"65536", 65536, false},
                {"32769", 32769, false},  // past the largest picture side
                {"+1", real + 1, true},
                {"-1 off", real - 1, true},
            };
            for (const auto& c : values) {
                if (c.value == real) continue;  // e.g. a format 0 that is the frame's own
                // A format or colour of 0 is one in range.
                const bool inRange =
                    c.isOneOff ||
                    (c.value == 0 &&
                     (f.offset == kFormat || f.offset == kColorspace || f.offset == kColorRange));
                const Verdict verdict =
                    f.mayBeHarmless && inRange ? Verdict::Either : Verdict::Rejected;
                check(f.offset, c.value, verdict, f.field, c.change);
            }
        }
        // The planes begin at most 64 bytes after the header: past that they
        // do not fit in the bytes; at the end, or inside the header, never.
        check(kDataOffset, 2 * kHeaderBytes, Verdict::Either, "dataOffset", "128");
        check(kDataOffset, 2 * kHeaderBytes + 1, Verdict::Rejected, "dataOffset", "129");
        check(kDataOffset, static_cast<uint32_t>(size), Verdict::Rejected, "dataOffset", "size");
        check(kDataOffset, kHeaderBytes - 1, Verdict::Rejected, "dataOffset", "63");
        for (size_t w = kReserved; w < kHeaderBytes; w += 4)
            for (uint32_t value : {0xffffffffu, 1u, 0x80000000u})
                check(w, value, Verdict::Harmless, "reserved",
                      "word " + std::to_string((w - kReserved) / 4));
    }
}

// Catches sizes passed in that the expansion does not hold against the
// header, and null pointers it follows: compact sizes one off, short of or
// past the header, and the largest; bitmap sizes one off, a row off, 0 and
// the largest. Each is rejected and no byte of the bitmap written.
TEST(ReaderCompactDamage, SizesThatDisagreeAndNullPointersAreRejected) {
    for (const std::string& kind : damagedKinds()) {
        SCOPED_TRACE(kind);
        const Sample& sample = damageSample(kind);
        const auto size = static_cast<unsigned>(sample.compact.size());
        const auto bytes = static_cast<unsigned>(sample.bitmap.size());
        const unsigned row = bytes / sample.height;
        // A size larger than the frame comes with that many bytes, so that
        // only the size is wrong (the largest: the header is read, no more).
        for (unsigned passed : {size - 1, size + 1, 0u, 1u, 63u, 64u, 65u, UINT_MAX}) {
            Bytes copy = sample.compact;
            if (passed != UINT_MAX) copy.resize(passed);
            GuardedBytes compact(copy);
            expectVerdict(compact, passed, sample, bytes, Verdict::Rejected, false,
                          "compactBytes " + std::to_string(passed) + " of " + std::to_string(size));
        }
        GuardedBytes compact(sample.compact);
        for (unsigned passed : {bytes - 1, bytes + 1, bytes - row, bytes + row, 0u, UINT_MAX}) {
            // Never more bytes than the frame's own: a wrong size must not
            // be written to.
            const size_t room = std::min(passed, bytes + row);
            GuardedBytes bitmap(room);
            fillPattern(bitmap.data(), room);
            EXPECT_EQ(qlExpandFrame(compact.data(), size, bitmap.data(), passed), 0)
                << "bitmapBytes " << passed << " of " << bytes;
            EXPECT_TRUE(holdsPattern(bitmap.data(), room)) << "bitmapBytes " << passed;
        }
        GuardedBytes bitmap(bytes);
        fillPattern(bitmap.data(), bytes);
        EXPECT_EQ(qlExpandFrame(nullptr, size, bitmap.data(), bytes), 0);
        EXPECT_EQ(qlExpandFrame(compact.data(), size, nullptr, bytes), 0);
        EXPECT_EQ(qlExpandFrame(nullptr, 0, nullptr, 0), 0);
        EXPECT_TRUE(holdsPattern(bitmap.data(), bytes));
        // The frame itself still expands: the cases above failed for their
        // change alone.
        EXPECT_TRUE(expandsTo(compact.data(), size, sample.bitmap));
    }
}

// Catches a header read before the size is checked: every length short of
// the header, holding the frame's first bytes, also a header alone that
// claims to be all there is; each is rejected without a byte read past it.
TEST(ReaderCompactDamage, BuffersShorterThanAFrameAreRejectedWithoutReadingPastThem) {
    const Sample& sample = damageSample("h264_mp4");
    for (unsigned length = 0; length <= kHeaderBytes; ++length) {
        GuardedBytes compact(Bytes(sample.compact.begin(), sample.compact.begin() + length));
        expectVerdict(compact, length, sample, sample.bitmap.size(), Verdict::Rejected, false,
                      "the first " + std::to_string(length) + " bytes");
    }
    Bytes header(sample.compact.begin(), sample.compact.begin() + kHeaderBytes);
    setWord(header.data(), kTotalBytes, kHeaderBytes);
    GuardedBytes compact(header);
    expectVerdict(compact, kHeaderBytes, sample, sample.bitmap.size(), Verdict::Rejected, false,
                  "a header that says it is the whole frame");
}

// Catches bytes taken for a compact frame that are none: random bytes of
// many lengths, also behind the right magic word and total size, are
// rejected, the bitmap untouched; random planes behind a real header are a
// picture like any other.
TEST(ReaderCompactDamage, RandomBytesAreRejected) {
    const Sample& sample = damageSample("h264_mp4");
    const auto size = static_cast<unsigned>(sample.compact.size());
    const uint32_t magic = wordAt(sample.compact.data(), kMagic);
    std::mt19937 rng(20261231u);
    for (unsigned length : {1u, 8u, 63u, 64u, 65u, 128u, 4096u, size - 1, size, size + 1}) {
        for (int round = 0; round < 30; ++round) {
            Bytes bytes(length);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            const int dressed = round % 3;  // 0: bare; 1: the magic; 2: also the size
            if (dressed >= 1 && length >= 4) setWord(bytes.data(), kMagic, magic);
            if (dressed == 2 && length >= 8) setWord(bytes.data(), kTotalBytes, length);
            GuardedBytes compact(bytes);
            if (!expectVerdict(
                    compact, length, sample, sample.bitmap.size(), Verdict::Rejected, false,
                    std::to_string(length) + " random bytes, round " + std::to_string(round)))
                return;
        }
    }
    Bytes planes = sample.compact;
    for (size_t i = kHeaderBytes; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(rng());
    GuardedBytes compact(planes);
    GuardedBytes bitmap(sample.bitmap.size());
    EXPECT_EQ(
        qlExpandFrame(compact.data(), size, bitmap.data(), static_cast<unsigned>(bitmap.size())),
        1);
}

// Catches a combination of header fields that passes the checks and
// reaches outside the bytes: a few thousand seeded flips of one to four
// bits of a real frame's header. Flips in the magic, the total size or the
// bitmap height are rejected, flips only in the reserved words change
// nothing, any other is rejected or expanded inside the bytes; a rejection
// leaves the bitmap untouched unless the pixel format changed (a format
// that fails in the conversion may leave it partly written).
TEST(ReaderCompactDamage, RandomFlipsInTheHeaderNeverReachOutside) {
    for (const std::string& kind : damagedKinds()) {
        SCOPED_TRACE(kind);
        const Sample& sample = damageSample(kind);
        const auto size = static_cast<unsigned>(sample.compact.size());
        GuardedBytes compact(sample.compact);
        std::mt19937 rng(fnv(kind));
        for (int round = 0; round < 1000; ++round) {
            std::memcpy(compact.data(), sample.compact.data(), kHeaderBytes);
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                const unsigned bit = rng() % (kHeaderBytes * 8);
                compact.data()[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            }
            const auto changed = [&](size_t from, size_t to) {
                return std::memcmp(compact.data() + from, sample.compact.data() + from,
                                   to - from) != 0;
            };
            if (!changed(0, kHeaderBytes)) continue;  // two flips of one bit
            Verdict verdict = Verdict::Either;
            if (changed(kMagic, kMagic + 4) || changed(kTotalBytes, kTotalBytes + 4) ||
                changed(kBitmapHeight, kBitmapHeight + 4))
                verdict = Verdict::Rejected;
            else if (!changed(0, kReserved))
                verdict = Verdict::Harmless;
            if (!expectVerdict(compact, size, sample, sample.bitmap.size(), verdict,
                               verdict == Verdict::Either && changed(kFormat, kFormat + 4),
                               "round " + std::to_string(round)))
                return;
        }
    }
}

// ---------------------------------------------------------------------------
// Streams whose picture changes mid-way, and a video with no compact form.

struct ChangeCase {
    std::string name;
    std::vector<ClipSpec> segments;
    unsigned compactFrames;  // the first frames, of frame 0's picture
    bool showsNumbers;       // tall enough to read the frame number back
};

std::string h264(const std::string& pixelFormat) {
    return "-c:v libx264 -pix_fmt " + pixelFormat + " -g 10 -bf 2";
}

const std::vector<ChangeCase>& changeCases() {
    static const std::vector<ChangeCase> cases = {
        {"size_shrinks",
         {spec(160, 120, 20, "ts", h264("yuv420p")), spec(96, 72, 15, "ts", h264("yuv420p"))},
         20,
         true},
        // A larger picture must not be written into a buffer sized for the
        // first one.
        {"size_grows",
         {spec(96, 72, 15, "ts", h264("yuv420p")), spec(160, 120, 20, "ts", h264("yuv420p"))},
         15,
         true},
        {"format_changes",
         {spec(160, 120, 20, "ts", h264("yuv420p")), spec(160, 120, 15, "ts", h264("yuv444p"))},
         20,
         true},
        // Wider than the compact form takes: no frame has one.
        {"too_wide", {spec(32770, 2, 3, "mkv", "-c:v ffv1 -pix_fmt yuv420p")}, 0, false},
    };
    return cases;
}

class ReaderCompactChangeTest : public testing::TestWithParam<std::string> {};

// Catches a frame unlike frame 0's picture written into a buffer made for
// frame 0's (past its end, or as the wrong picture), reported as copied, or
// lost: in every order of access, frames of frame 0's picture copy compact
// (1) and expand to qlCopyFrame's bytes; the others give -1 with the buffer
// untouched, and qlCopyFrame then gives the frame qlSetPositionFrame gives.
TEST_P(ReaderCompactChangeTest, FramesUnlikeFrameZeroHaveNoCompactForm) {
    const ChangeCase* found = nullptr;
    for (const ChangeCase& c : changeCases())
        if (c.name == GetParam()) found = &c;
    ASSERT_NE(found, nullptr);
    const ChangeCase& c = *found;
    const fs::path path = ownClip(c.name, c.segments);
    unsigned total = 0;
    for (const ClipSpec& s : c.segments) total += static_cast<unsigned>(s.frames);
    const int width = c.segments.front().width;
    const int height = c.segments.front().height;

    for (const testsupport::AccessOrder& order : testsupport::accessOrders()) {
        SCOPED_TRACE(order.name);
        const auto video = testsupport::openVideo(path);
        ASSERT_NE(video, nullptr);
        void* v = video.get();
        ASSERT_EQ(qlGetWidth(v), static_cast<unsigned>(width));
        ASSERT_EQ(qlGetHeight(v), static_cast<unsigned>(height));
        ASSERT_EQ(qlGetFrameCount(v), total);
        const size_t size = qlGetCompactByteSize(v);
        ASSERT_EQ(size == 0, c.compactFrames == 0);
        const size_t bytes = qlGetFrameByteSize(v);
        // Something to see untouched also when there is no compact size.
        GuardedBytes compact(std::max<size_t>(size, kHeaderBytes));
        Bytes copy(bytes);
        for (unsigned n : order.frames(total)) {
            fillPattern(compact.data(), compact.size());
            const int got = qlCopyCompactFrame(v, n, compact.data());
            const bool hasForm = n < c.compactFrames;
            ASSERT_EQ(got, hasForm ? 1 : -1) << "frame " << n;
            if (!hasForm) {
                ASSERT_TRUE(holdsPattern(compact.data(), compact.size())) << "frame " << n;
            }
            ASSERT_EQ(qlCopyFrame(v, n, copy.data()), 1) << "frame " << n;
            if (hasForm) {
                ASSERT_TRUE(expandsTo(compact.data(), size, copy)) << "frame " << n;
            }
            qlSetPositionFrame(v, n);
            ASSERT_EQ(std::memcmp(copy.data(), qlGetFrame(v), bytes), 0) << "frame " << n;
            if (c.showsNumbers) {
                ASSERT_EQ(testsupport::readFrameNumber(copy.data(), width, height),
                          static_cast<int>(n));
            }
        }
    }
}

std::vector<std::string> changeNames() {
    std::vector<std::string> names;
    for (const ChangeCase& c : changeCases()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Streams, ReaderCompactChangeTest, testing::ValuesIn(changeNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// ---------------------------------------------------------------------------
// Threads and lifetime.

// Catches an expansion that uses the state of the video that made the
// frame (its converter, its buffers) or a converter shared between
// threads: frames of two videos of other sizes and formats, expanded on
// three threads at once while both videos decode other frames on this
// one, then after both are closed, on this thread and on a new one, are
// qlCopyFrame's bytes.
TEST(ReaderCompactThreads, ExpandsOnAnyThreadWhileItsVideoDecodesAndAfterItCloses) {
    MoviraVideo videos[] = {openKind("h264_mp4"), openKind("h264_odd_width_avi")};
    std::vector<Sample> samples;
    for (const MoviraVideo& video : videos) {
        ASSERT_NE(video, nullptr);
        for (unsigned n : {0u, 7u, 13u, 29u}) samples.push_back(sampleOf(video.get(), n));
    }
    const auto expandAll = [&samples](int rounds) {
        for (int round = 0; round < rounds; ++round)
            for (const Sample& s : samples)
                if (!expandsTo(s.compact.data(), s.compact.size(), s.bitmap)) return false;
        return true;
    };

    bool good[3] = {};
    std::vector<std::thread> threads;
    for (bool& g : good) threads.emplace_back([&g, &expandAll] { g = expandAll(15); });
    // Meanwhile this thread decodes other frames of both videos, in both
    // forms, backwards: every one a fresh decode.
    bool decodedWell = true;
    for (unsigned n = 39; n-- > 30;)
        for (const MoviraVideo& video : videos) {
            void* v = video.get();
            Bytes compact(qlGetCompactByteSize(v));
            qlSetPositionFrame(v, n);
            decodedWell = decodedWell && qlCopyCompactFrame(v, n, compact.data()) == 1;
            const Bytes shown(qlGetFrame(v), qlGetFrame(v) + qlGetFrameByteSize(v));
            decodedWell = decodedWell && expandsTo(compact.data(), compact.size(), shown);
        }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(decodedWell);
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(good[t]) << "thread " << t;

    for (MoviraVideo& video : videos) video.reset();
    EXPECT_TRUE(expandAll(1)) << "on this thread, after qlClose";
    bool later = false;
    std::thread([&later, &expandAll] { later = expandAll(1); }).join();
    EXPECT_TRUE(later) << "on a new thread, after qlClose";
}

// Catches a thread's converter kept for a picture of another size, pixel
// format or colours: frames of every kind expanded in turn on one thread
// (each after a frame of another kind, twice round) are qlCopyFrame's
// bytes.
TEST(ReaderCompactThreads, OneThreadExpandsFramesOfEveryKindInTurn) {
    std::vector<std::pair<std::string, Sample>> samples;
    for (const std::string& name : kindNames()) {
        const auto video = openKind(name);
        ASSERT_NE(video, nullptr) << name;
        samples.emplace_back(name, sampleOf(video.get(), 1));
    }
    for (int round = 0; round < 2; ++round)
        for (const auto& [name, s] : samples)
            EXPECT_TRUE(expandsTo(s.compact.data(), s.compact.size(), s.bitmap))
                << name << ", round " << round;
}

}  // namespace
