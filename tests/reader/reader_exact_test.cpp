// Exactly frame n, in every order of access, on the structures people film
// and export (the shared table of clips): each frame handed out is compared
// with the ffmpeg tool's full decode of the same file, then a forward sweep
// on the same handle, each frame also in the compact form (ExactCheck.h).

#include <gtest/gtest.h>
#include <movira.h>

#include <string>
#include <tuple>
#include <vector>

#include "ExactCheck.h"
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

    readertest::expectExactInOrder(video.get(), ref, order);
}

std::vector<std::string> clipNames() {
    std::vector<std::string> names;
    for (const ExactClip& c : testsupport::exactClips()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderExactTest,
    testing::Combine(testing::ValuesIn(clipNames()),
                     testing::Range(0, static_cast<int>(testsupport::accessOrders().size()))),
    [](const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
        return std::get<0>(info.param) + "_" +
               testsupport::accessOrders()[std::get<1>(info.param)].name;
    });

}  // namespace
