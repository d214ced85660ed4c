// vantelsrc fed by a sender written from the block's documented bytes, which
// never wakes a receiver sleeping on the block: the source must still take
// each frame, at the end of one of its sleeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "DocumentedSender.h"
#include "GstTestSupport.h"

using namespace gsttest;
using testpeer::DocumentedSender;

namespace {

constexpr unsigned short kPort = kBlockBase + 50;  // this file: 50..59

// The stamp every 4-byte word of the frame holds; 0 when they differ or the
// frame is not the sender's size.
uint32_t stampOf(const Frame& f) {
    if (f.rows.size() != DocumentedSender::kFrameSize) return 0;
    uint32_t stamp = 0;
    std::memcpy(&stamp, f.rows.data(), 4);
    for (size_t i = 0; i < f.rows.size(); i += 4)
        if (std::memcmp(&stamp, &f.rows[i], 4) != 0) return 0;
    return stamp;
}

TEST(ForeignSenderTest, SourceTakesEveryFrameOfASenderThatNeverWakesIt) {
    DocumentedSender sender(kPort);
    ASSERT_TRUE(sender.ok());
    Pipeline p("vantelsrc port=" + std::to_string(kPort) +
               " ! appsink name=out sync=false max-buffers=1 drop=false");
    ASSERT_TRUE(p.play());
    // One frame at a time, each sent once the last one came out, so the
    // source is asleep on the block when it arrives. (A source that sleeps
    // until it is woken never sees the first.)
    for (uint32_t k = 1; k <= 10; ++k) {
        sender.sendOne(k);
        uint32_t got = 0;
        for (int pulls = 0; pulls < 50 && got < k; ++pulls) {
            got = stampOf(frameOf(p.pull(5)));
            ASSERT_NE(got, 0u) << "frame " << k << ": none came, or torn";
        }
        ASSERT_EQ(got, k);
    }
    EXPECT_TRUE(p.noError());
}

}  // namespace
