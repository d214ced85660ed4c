// Exactly frame n, in every order of access, on the structures people film
// and export (the shared table of clips): each frame handed out is compared
// with the ffmpeg tool's full decode of the same file. Every order ends with
// a forward sweep on the same handle: whatever the reader learned on the
// way must not make a later answer wrong.

#include <gtest/gtest.h>
#include <movira.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"

namespace {

using testsupport::ExactClip;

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
    std::vector<unsigned> v;
    for (const unsigned jump : {5u, 11u, 29u, 53u}) {
        for (long n = static_cast<long>(count) - 1; n >= 0; n -= jump) {
            v.push_back(static_cast<unsigned>(n));
            if (static_cast<unsigned>(n) + 1 < count) v.push_back(static_cast<unsigned>(n) + 1);
        }
    }
    return v;
}

std::vector<unsigned> randomOrder(unsigned count) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<unsigned> pick(0, count - 1);
    std::vector<unsigned> v;
    for (unsigned i = 0; i < 2 * count; ++i) v.push_back(pick(rng));
    return v;
}

struct Order {
    const char* name;
    std::vector<unsigned> (*frames)(unsigned count);
};

const Order kOrders[] = {
    {"forwards", forwards},
    {"backwards", backwards},
    {"backward_jumps", backwardJumps},
    {"random", randomOrder},
};

class ReaderExactTest : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ReaderExactTest, EveryFrameIsTheFullDecodesFrame) {
    const ExactClip& clip = testsupport::exactClipNamed(std::get<0>(GetParam()));
    const Order& order = kOrders[std::get<1>(GetParam())];
    const auto& ref = testsupport::referenceDecode(clip);
    const auto video = testsupport::openVideo(testsupport::exactClipPath(clip));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(qlGetWidth(video.get()), static_cast<unsigned>(clip.width));
    ASSERT_EQ(qlGetHeight(video.get()), static_cast<unsigned>(clip.height));
    ASSERT_EQ(qlGetFrameCount(video.get()), ref.digests.size());

    const auto check = [&](unsigned n, const std::string& where) {
        qlSetPositionFrame(video.get(), n);
        const uint64_t got =
            testsupport::bitmapDigest(qlGetFrame(video.get()), clip.width, clip.height);
        if (got == ref.digests[n]) return true;
        const auto same = std::find(ref.digests.begin(), ref.digests.end(), got);
        ADD_FAILURE() << where << ": asked for frame " << n << ", got "
                      << (same == ref.digests.end()
                              ? std::string("no frame of the full decode")
                              : "frame " + std::to_string(same - ref.digests.begin()));
        return false;
    };
    const auto count = static_cast<unsigned>(ref.digests.size());
    const auto frames = order.frames(count);
    for (size_t i = 0; i < frames.size(); ++i)
        if (!check(frames[i], std::string(order.name) + " step " + std::to_string(i))) return;
    for (unsigned n = 0; n < count; ++n)
        if (!check(n, std::string("forward sweep after ") + order.name)) return;
}

std::vector<std::string> clipNames() {
    std::vector<std::string> names;
    for (const ExactClip& c : testsupport::exactClips()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderExactTest,
                         testing::Combine(testing::ValuesIn(clipNames()),
                                          testing::Range(0, static_cast<int>(std::size(kOrders)))),
                         [](const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                             return std::get<0>(info.param) + "_" +
                                    kOrders[std::get<1>(info.param)].name;
                         });

}  // namespace
