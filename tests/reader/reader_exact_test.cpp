// Exactly frame n, in every order of access, on the structures people film
// and export (the shared table of clips): each frame handed out is compared
// with the ffmpeg tool's full decode of the same file. Every order ends with
// a forward sweep on the same handle: whatever the reader learned on the
// way must not make a later answer wrong. At each step the same frame copied
// in the compact form and expanded must be those bytes too, every one of
// them (row padding included).

#include <gtest/gtest.h>
#include <movira.h>

#include <algorithm>
#include <cstring>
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

    // These clips keep one picture size and format: every frame has a
    // compact form, unless the video has none.
    const unsigned compactBytes = qlGetCompactByteSize(video.get());
    const unsigned bitmapBytes = qlGetFrameByteSize(video.get());
    std::vector<unsigned char> compact(compactBytes);
    std::vector<unsigned char> expanded(bitmapBytes);
    const auto check = [&](unsigned n, const std::string& where) {
        qlSetPositionFrame(video.get(), n);
        const uint64_t got =
            testsupport::bitmapDigest(qlGetFrame(video.get()), clip.width, clip.height);
        if (got != ref.digests[n]) {
            const auto same = std::find(ref.digests.begin(), ref.digests.end(), got);
            ADD_FAILURE() << where << ": asked for frame " << n << ", got "
                          << (same == ref.digests.end()
                                  ? std::string("no frame of the full decode")
                                  : "frame " + std::to_string(same - ref.digests.begin()));
            return false;
        }
        const int copied = qlCopyCompactFrame(video.get(), n, compact.data());
        if (copied != (compactBytes != 0 ? 1 : -1)) {
            ADD_FAILURE() << where << ": compact copy of frame " << n << " returned " << copied;
            return false;
        }
        if (copied != 1) return true;
        std::fill(expanded.begin(), expanded.end(), 0xa5);
        if (qlExpandFrame(compact.data(), compactBytes, expanded.data(), bitmapBytes) != 1 ||
            std::memcmp(expanded.data(), qlGetFrame(video.get()), bitmapBytes) != 0) {
            ADD_FAILURE() << where << ": frame " << n << " expanded from its compact form differs";
            return false;
        }
        return true;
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
