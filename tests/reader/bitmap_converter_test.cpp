// The bitmap converter on frames made in memory: a frame converted after
// another of a different kind comes out as a fresh converter makes it.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BitmapConverter.h"

namespace {

using movira::BitmapConverter;
using movira::FramePtr;

struct Kind {
    int width;
    int height;
    AVPixelFormat format;
    AVColorSpace colorspace;
    AVColorRange range;
};

// A frame with saturated colour bars, so the matrix shows in the result.
FramePtr makeFrame(const Kind& kind) {
    FramePtr frame(av_frame_alloc());
    frame->width = kind.width;
    frame->height = kind.height;
    frame->format = kind.format;
    frame->colorspace = kind.colorspace;
    frame->color_range = kind.range;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(40 + x * 3);
    for (int y = 0; y < kind.height / 2; ++y)
        for (int x = 0; x < kind.width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(x < 8 ? 40 : 220);
            frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(y < 6 ? 220 : 40);
        }
    return frame;
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::vector<uint8_t> convert(BitmapConverter& converter, const AVFrame& frame) {
    std::vector<uint8_t> bitmap(size_t{BitmapConverter::rowBytes(kWidth)} * kHeight);
    EXPECT_TRUE(converter.convert(frame, bitmap.data()));
    return bitmap;
}

struct Case {
    const char* name;
    Kind before;
    Kind after;
};

const Case kCases[] = {
    // A new size makes a new scale context, which may come back at the old
    // one's address: it still needs the stream's matrix set.
    {"size_change_keeps_bt709",
     {kWidth, kHeight, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
     {kWidth / 2, kHeight / 2, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}},
    // libswscale renames a full-range format inside the context; the next
    // frame of the same kind must not be taken for a new kind and lose its
    // matrix.
    {"full_range_frames_keep_bt709",
     {kWidth, kHeight, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
     {kWidth, kHeight, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BitmapConverterTest : public ::testing::TestWithParam<Case> {};

TEST_P(BitmapConverterTest, FrameAfterAnotherMatchesAFreshConversion) {
    const Case& c = GetParam();
    const FramePtr before = makeFrame(c.before);
    const FramePtr after = makeFrame(c.after);
    ASSERT_TRUE(before && after);

    BitmapConverter fresh;
    fresh.setSize(kWidth, kHeight);
    const std::vector<uint8_t> expected = convert(fresh, *after);

    // The check has teeth: the default matrix gives other bytes.
    Kind unspecified = c.after;
    unspecified.colorspace = AVCOL_SPC_UNSPECIFIED;
    BitmapConverter other;
    other.setSize(kWidth, kHeight);
    ASSERT_NE(convert(other, *makeFrame(unspecified)), expected);

    BitmapConverter converter;
    converter.setSize(kWidth, kHeight);
    convert(converter, *before);
    EXPECT_EQ(convert(converter, *after), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BitmapConverterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
