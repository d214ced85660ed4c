/*
 * Steps a video through a list of frame numbers and then through the whole clip, recognising each
 * picture by its digest in the reference decode. The plain picture is checked first, so that the
 * expanded compact copy can then be held against the video's own bitmap. The first mismatch ends
 * the run.
 */
#include "ExactCheck.h"

#include <gtest/gtest.h>
#include <movira.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace readertest {

void expectExactInOrder(void* video, const testsupport::ReferenceDecode& ref,
                        const testsupport::AccessOrder& order) {
    // These clips keep one picture size and format: every frame has a
    // compact form, unless the video has none.
    const unsigned compactBytes = qlGetCompactByteSize(video);
    const unsigned bitmapBytes = qlGetFrameByteSize(video);
    std::vector<unsigned char> compact(compactBytes);
    std::vector<unsigned char> expanded(bitmapBytes);
    const auto check = [&](unsigned n, const std::string& where) {
        qlSetPositionFrame(video, n);
        const uint64_t got = testsupport::bitmapDigest(qlGetFrame(video), ref.width, ref.height);
        if (got != ref.digests[n]) {
            // For the message only: when pictures repeat, the lowest matching frame number is
            // named.
            const auto same = std::find(ref.digests.begin(), ref.digests.end(), got);
            ADD_FAILURE() << where << ": asked for frame " << n << ", got "
                          << (same == ref.digests.end()
                                  ? std::string("no frame of the full decode")
                                  : "frame " + std::to_string(same - ref.digests.begin()));
            return false;
        }
        const int copied = qlCopyCompactFrame(video, n, compact.data());
        // A compact size of 0 means the video has no compact form; the copy must then return -1,
        // and there is nothing to expand.
        if (copied != (compactBytes != 0 ? 1 : -1)) {
            ADD_FAILURE() << where << ": compact copy of frame " << n << " returned " << copied;
            return false;
        }
        if (copied != 1) return true;
        // Overwrites the last frame's result, so that bytes the expansion fails to write, row
        // padding among them, show as a difference.
        std::fill(expanded.begin(), expanded.end(), 0xa5);
        if (qlExpandFrame(compact.data(), compactBytes, expanded.data(), bitmapBytes) != 1 ||
            std::memcmp(expanded.data(), qlGetFrame(video), bitmapBytes) != 0) {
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

}  // namespace readertest
