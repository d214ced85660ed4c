// Exactly frame n, in every order of access, on the structures people film
// and export (the shared table of clips): each frame handed out is compared
// with the ffmpeg tool's full decode of the same file. Every order ends with
// a forward sweep on the same handle: whatever the reader learned on the
// way must not make a later answer wrong.

#include <gtest/gtest.h>
#include <movira.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "ExactClips.h"
#include "MoviraVideo.h"

namespace {

using testsupport::ExactClip;

using testsupport::AccessOrder;

class ReaderExactTest : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ReaderExactTest, EveryFrameIsTheFullDecodesFrame) {
    const ExactClip& clip = testsupport::exactClipNamed(std::get<0>(GetParam()));
    const AccessOrder& order = testsupport::accessOrders()[std::get<1>(GetParam())];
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
                                          testing::Range(0, static_cast<int>(testsupport::accessOrders().size()))),
                         [](const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                             return std::get<0>(info.param) + "_" +
                                    testsupport::accessOrders()[std::get<1>(info.param)].name;
                         });

}  // namespace
