// Frame accuracy: every clip kind, every access pattern, each frame compared
// with a full decode by the ffmpeg tool (byte for byte for lossless clips).

#include <gtest/gtest.h>
#include <movira.h>

#include <cstring>
#include <string>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"
#include "ReaderClips.h"

namespace {

using readertest::ReaderClip;

// The ffmpeg tool decodes and converts with the same libraries, so even
// lossy clips must match its decode byte for byte.
using Pattern = testsupport::AccessOrder;

// Each frame asked for twice and three times in a row, in both directions.
std::vector<unsigned> repeated(unsigned count) {
    std::vector<unsigned> v;
    for (unsigned i = 0; i < count; i += 3) v.insert(v.end(), {i, i});
    for (unsigned i = count; i-- > 0;) v.insert(v.end(), {i, i, i});
    return v;
}

// Jumps across groups of pictures: to a group's first frames and the
// frames just before it, from far away, and the last frame and back to 0.
std::vector<unsigned> gopJumps(unsigned count) {
    std::vector<unsigned> v = {count - 1, 0, count / 2, count / 2 - 1, 1, count - 2};
    for (unsigned b = 6; b < count; b += 6) {
        v.push_back(b);
        v.push_back(b - 1);
        v.push_back(count - 1 - b);
        v.push_back(b + 1 < count ? b + 1 : 0);
    }
    return v;
}

// The orders every reader of the shared clips meets, and two of this
// test's own.
const Pattern kPatterns[] = {
    testsupport::accessOrder("forwards"),
    testsupport::accessOrder("backwards"),
    testsupport::accessOrder("random"),
    {"repeated", repeated},
    {"gop_jumps", gopJumps},
};

// Movira's frame n is the reference decode's frame n: byte for byte, and
// the number drawn into it is the one drawn into that frame (frame n of a
// cut clip shows a later number).
void expectFrame(const ReaderClip& clip, void* video, unsigned n, const std::string& where) {
    const auto& ref = readertest::referenceOf(clip);
    ASSERT_LT(n, ref.bitmaps.size());
    const uint8_t* got = qlGetFrame(video);
    const size_t bytes = qlGetFrameByteSize(video);
    ASSERT_EQ(bytes, ref.bitmaps[n].size());
    const int expectedNumber =
        testsupport::readFrameNumber(ref.bitmaps[n].data(), ref.width, ref.height);
    ASSERT_EQ(testsupport::readFrameNumber(got, ref.width, ref.height), expectedNumber) << where;
    if (clip.isLossless) {
        const auto expected = testsupport::frameBitmap(ref.width, ref.height, static_cast<int>(n));
        ASSERT_EQ(0, std::memcmp(got, expected.data(), bytes)) << where;
    }
    ASSERT_EQ(0, std::memcmp(got, ref.bitmaps[n].data(), bytes)) << where;
}

class ReaderClipTest : public testing::TestWithParam<std::string> {
protected:
    const ReaderClip& clip() const { return readertest::clipNamed(GetParam()); }
};

std::vector<std::string> clipNames() {
    std::vector<std::string> names;
    for (const auto& c : readertest::readerClips()) names.push_back(c.name);
    return names;
}

std::string paramName(const testing::TestParamInfo<std::string>& info) { return info.param; }

// A count taken from a header or from guessed timestamps that differs from
// what a decode yields makes the last frames unreachable or repeated.
TEST_P(ReaderClipTest, CountAndGeometryMatchFullDecode) {
    const auto video = testsupport::openVideo(readertest::clipPath(clip()));
    ASSERT_NE(video, nullptr);
    const auto& ref = readertest::referenceOf(clip());
    if (clip().cutAt.empty()) {
        EXPECT_EQ(ref.frames, clip().spec.frames);
    }
    // Frame numbers run on without a gap or a repeat in the reference too.
    const int first = testsupport::readFrameNumber(ref.bitmaps[0].data(), ref.width, ref.height);
    for (int n = 0; n < ref.frames; ++n)
        ASSERT_EQ(testsupport::readFrameNumber(ref.bitmaps[n].data(), ref.width, ref.height),
                  first + n);
    EXPECT_EQ(qlGetFrameCount(video.get()), static_cast<unsigned>(ref.frames));
    EXPECT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(ref.width));
    EXPECT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(ref.height));
    EXPECT_EQ(qlGetFrameByteSize(video.get()),
              static_cast<unsigned>(testsupport::paddedRowBytes(ref.width) * ref.height));
}

// The rate is the stream's fraction turned into a double at the end
// (30000/1001 is 29.97002997..., not a rounded 29.97).
TEST_P(ReaderClipTest, FrameRateIsTheStreamsFraction) {
    const auto video = testsupport::openVideo(readertest::clipPath(clip()));
    ASSERT_NE(video, nullptr);
    const auto& s = clip().spec;
    EXPECT_EQ(qlGetFrameRate(video.get()), static_cast<double>(s.rateNum) / s.rateDen);
}

// Frame 0 must be in the buffer before any position is set.
TEST_P(ReaderClipTest, OpenDecodesFrameZero) {
    const auto video = testsupport::openVideo(readertest::clipPath(clip()));
    ASSERT_NE(video, nullptr);
    expectFrame(clip(), video.get(), 0, "after open");
}

INSTANTIATE_TEST_SUITE_P(Clips, ReaderClipTest, testing::ValuesIn(clipNames()), paramName);

// Wrong frames after seeks (a neighbour, a frame of another group, a frame
// decoded without its references) in any order of access.
class ReaderAccessTest : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ReaderAccessTest, EveryFrameIsExact) {
    const ReaderClip& clip = readertest::clipNamed(std::get<0>(GetParam()));
    const Pattern& pattern = kPatterns[std::get<1>(GetParam())];
    const auto video = testsupport::openVideo(readertest::clipPath(clip));
    ASSERT_NE(video, nullptr);
    const uint8_t* buffer = qlGetFrame(video.get());
    const auto frames = pattern.frames(qlGetFrameCount(video.get()));
    for (size_t i = 0; i < frames.size(); ++i) {
        qlSetPositionFrame(video.get(), frames[i]);
        ASSERT_EQ(qlGetFrame(video.get()), buffer) << "the buffer moved";
        expectFrame(clip, video.get(), frames[i],
                    std::string(pattern.name) + " step " + std::to_string(i) + ": frame " +
                        std::to_string(frames[i]));
    }
}

std::string accessName(const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
    return std::get<0>(info.param) + "_" + kPatterns[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReaderAccessTest,
                         testing::Combine(testing::ValuesIn(clipNames()),
                                          testing::Range(0,
                                                         static_cast<int>(std::size(kPatterns)))),
                         accessName);

}  // namespace
