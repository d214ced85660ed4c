// The decoder that runs ahead of the frame clock, on real clips made at test
// time: every frame it hands out is byte for byte the frame a full decode
// gives, whatever the order frames are asked for and however small the
// memory budget; a broken file leaves its good part usable; stopping it in
// the middle of a decode frees everything. Nothing here measures time: the
// waits only have a generous deadline.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ExactClips.h"
#include "FrameAhead.h"
#include "MoviraVideo.h"
#include "ProcessMemory.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "clips.h"
#include "movira.h"

namespace fs = std::filesystem;
using testsupport::ClipSpec;

namespace {

// Small clips for the checks that go frame by frame (the shared table of
// clips is checked below with the whole clip asked for at once): B-frames,
// a group longer than the clip, open groups, AVI without timestamps on
// every packet.
struct ClipCase {
    const char* name;
    ClipSpec spec;
};

std::vector<ClipCase> Clips() {
    const auto spec = [](int frames, const char* container, const char* codec) {
        ClipSpec s;
        s.width = 64;
        s.height = 48;
        s.frames = frames;
        s.container = container;
        s.codecArgs = codec;
        return s;
    };
    return {
        {"h264_bframes_long_gop",
         spec(60, "mp4", "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 250 -x264-params scenecut=0")},
        {"h264_open_gop",
         spec(60, "mkv",
              "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 12 -x264-params open-gop=1:scenecut=0")},
        {"mpeg4_bframes_avi", spec(60, "avi", "-c:v mpeg4 -bf 2 -g 15 -q:v 4")},
    };
}

// Every frame of a full decode, in order, from a handle of its own.
std::vector<std::vector<uint8_t>> FullDecode(const fs::path& path) {
    std::vector<std::vector<uint8_t>> frames;
    const testsupport::MoviraVideo video = testsupport::openVideo(path);
    if (!video) return frames;
    const unsigned count = qlGetFrameCount(video.get());
    const unsigned bytes = qlGetFrameByteSize(video.get());
    for (unsigned n = 0; n < count; ++n) {
        qlSetPositionFrame(video.get(), n);
        const uint8_t* p = qlGetFrame(video.get());
        frames.emplace_back(p, p + bytes);
    }
    return frames;
}

std::vector<uint32_t> Order(const std::string& name, uint32_t count) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (name == "backward") std::reverse(order.begin(), order.end());
    if (name == "random") std::shuffle(order.begin(), order.end(), std::mt19937(14));
    return order;
}

bool SameFrame(const FrameAhead& ahead, uint32_t n, const std::vector<uint8_t>& expected) {
    const FrameAhead::Pixels pixels = ahead.Frame(n);
    return pixels && expected.size() == ahead.FrameBytes() &&
           std::memcmp(pixels.get(), expected.data(), expected.size()) == 0;
}

struct Opened {
    testsupport::MoviraVideo video;
    std::unique_ptr<FrameAhead> ahead;
};

Opened Open(const fs::path& path, std::size_t budgetFrames) {
    Opened o;
    o.video = testsupport::openVideo(path);
    if (!o.video) return o;
    o.ahead = FrameAhead::Start(path.wstring().c_str(), o.video,
                                budgetFrames * qlGetFrameByteSize(o.video.get()));
    return o;
}

class FrameAheadTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every frame and every worker handle goes with its decoder.
        FrameAhead::ReapRetired(true);
        EXPECT_EQ(FrameAhead::BytesAlive(), 0u);
    }
    // Runs check on a new FrameAhead with room for budgetFrames frames, for
    // every test clip and every order of asking, with the clip's frames
    // from a full decode.
    void ForEveryClipAndOrder(
        std::size_t budgetFrames,
        const std::function<void(Opened&, const std::vector<std::vector<uint8_t>>& reference,
                                 const char* order, uint32_t frames)>& check) {
        for (const ClipCase& c : Clips()) {
            SCOPED_TRACE(c.name);
            const fs::path path = testsupport::makeClip(m_dir, c.name, c.spec);
            const auto reference = FullDecode(path);
            ASSERT_EQ(reference.size(), static_cast<size_t>(c.spec.frames));
            for (const char* order : {"forward", "backward", "random"}) {
                SCOPED_TRACE(order);
                Opened o = Open(path, budgetFrames);
                ASSERT_TRUE(o.ahead);
                check(o, reference, order, c.spec.frames);
                if (HasFatalFailure()) return;
            }
        }
    }

    // Makes the clip `name`, decodes it whole into reference, and starts a
    // FrameAhead on it with room for budgetFrames frames.
    Opened MakeAndOpen(const char* name, const ClipSpec& spec, std::size_t budgetFrames,
                       std::vector<std::vector<uint8_t>>& reference) {
        const fs::path path = testsupport::makeClip(m_dir, name, spec);
        reference = FullDecode(path);
        return Open(path, budgetFrames);
    }

    testsupport::TempDir m_dir{"frame-ahead"};
};

}  // namespace

// The same one frame at a time, as a playhead asks, with room for only two
// frames (far less than one group of pictures): every frame still comes,
// exact, by decoding again what was dropped; the budget is never exceeded.
TEST_F(FrameAheadTest, EveryFrameExactWithABudgetSmallerThanOneGroup) {
    ForEveryClipAndOrder(2, [](Opened& o, const auto& reference, const char* order,
                               uint32_t count) {
        EXPECT_EQ(o.ahead->BudgetFrames(), 2u);
        const std::vector<uint32_t> frames = Order(order, count);
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint32_t n = frames[i];
            // The playhead's view: this frame now, the next two soon.
            std::vector<uint32_t> coming(
                frames.begin() + static_cast<long>(i),
                frames.begin() + static_cast<long>(std::min(i + 3, frames.size())));
            o.ahead->Want(coming, {});
            ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsReady(n); }))
                << "frame " << n << " never came";
            EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
            EXPECT_EQ(o.ahead->Show(n), n);
            EXPECT_EQ(std::memcmp(o.ahead->ShownPixels(), reference[n].data(), reference[n].size()),
                      0)
                << "frame " << n << " shown with other pixels";
            EXPECT_LE(o.ahead->ReadyCount(), 2u);
        }
    });
}

// Catches a tick that waits for a frame, or shows nothing, when the due
// frame is not decoded: it shows the nearest one kept (the lower on a tie)
// and the due frame once it is there. Room for two frames holds exactly
// the two asked for once the decoder is idle.
TEST_F(FrameAheadTest, ShowsTheNearestReadyFrameUntilTheDueOneIsThere) {
    const fs::path path = testsupport::makeClip(m_dir, "near", Clips()[2].spec);
    Opened o = Open(path, 2);
    ASSERT_TRUE(o.ahead);
    EXPECT_EQ(o.ahead->ShownFrame(), 0u);  // frame 0 is there from the start
    o.ahead->Want({10, 20}, {});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return o.ahead->IsIdle() && o.ahead->IsReady(10) && o.ahead->IsReady(20); }));
    EXPECT_EQ(o.ahead->ReadyCount(), 2u);
    const struct {
        uint32_t due, shown;
    } cases[] = {{15, 10}, {16, 20}, {3, 10}, {59, 20}, {20, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(o.ahead->Show(c.due), c.shown) << "due " << c.due;
        EXPECT_EQ(o.ahead->ShownFrame(), c.shown);
    }
    o.ahead->Want({15}, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsReady(15); }));
    EXPECT_EQ(o.ahead->Show(15), 15u);
}

// Catches a shown picture that is not its frame's: a bitmap written over
// for another frame while it is shown (the presenter reuses its bitmaps),
// a bitmap handed out before its expansion ended, or one kept for a frame
// the cache has let go and decoded again. Played along three orders with
// the wishes ahead each step, as ticks do, in 4:2:0 (kept compact, shown
// through bitmaps): each frame shown is byte for byte the full decode's,
// still after the next wishes have set the presenter to work; where the
// presenter was let finish first, the tick expanded nothing itself.
TEST_F(FrameAheadTest, ShownBitmapsStayTheirFramesWhileThePresenterWorksAhead) {
    ClipSpec spec = Clips()[0].spec;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 90;
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("presented", spec, 1000, reference);
    ASSERT_EQ(reference.size(), 90u);
    ASSERT_TRUE(o.ahead);
    ASSERT_TRUE(o.ahead->KeepsCompact());
    const auto shownIs = [&](uint32_t n) {
        return std::memcmp(o.ahead->ShownPixels(), reference[n].data(), reference[n].size()) == 0;
    };
    for (const char* order : {"forward", "backward", "random"}) {
        SCOPED_TRACE(order);
        const std::vector<uint32_t> frames = Order(order, 90);
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint32_t n = frames[i];
            const auto upTo = frames.begin() + static_cast<long>(std::min(i + 10, frames.size()));
            o.ahead->Want(std::vector<uint32_t>(frames.begin() + static_cast<long>(i), upTo), {});
            ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsReady(n); }))
                << "frame " << n << " never came";
            // Every other step the presenter is let finish; in between the
            // tick races it.
            const bool settled = i % 2 == 0;
            if (settled) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsPresented(n); }));
            }
            const std::size_t expansions = o.ahead->GuiExpansions();
            ASSERT_EQ(o.ahead->Show(n), n);
            ASSERT_TRUE(shownIs(n)) << "frame " << n << " shown with other pixels";
            if (settled) {
                EXPECT_EQ(o.ahead->GuiExpansions(), expansions) << "frame " << n;
            }
            // The presenter expands the next ones while this one is shown.
            o.ahead->Want(std::vector<uint32_t>(upTo, frames.end()), {});
            ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
            ASSERT_TRUE(shownIs(n)) << "frame " << n << " written over while shown";
        }
    }
}

// A file whose second half is damaged: the decoder ends (no hang, no
// endless retrying), the frames before the damage are exact, and a frame
// that did not decode is never handed out as another frame's picture.
TEST_F(FrameAheadTest, BrokenHalfwayKeepsTheGoodPartAndStops) {
    ClipSpec spec = Clips()[2].spec;
    const fs::path good = testsupport::makeClip(m_dir, "good", spec);
    const auto reference = FullDecode(good);
    ASSERT_EQ(reference.size(), 60u);
    const fs::path broken = m_dir / "broken.avi";
    fs::copy_file(good, broken);
    {
        // Noise over the middle of the file, from 60 % to 90 % of it.
        const auto size = fs::file_size(broken);
        std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
        std::mt19937 noise(7);
        f.seekp(static_cast<std::streamoff>(size * 6 / 10));
        for (auto i = size * 6 / 10; i < size * 9 / 10; ++i) f.put(static_cast<char>(noise()));
    }
    Opened o = Open(broken, 1000);
    if (!o.ahead) GTEST_SKIP() << "the damaged file does not open at all";
    std::vector<uint32_t> all(qlGetFrameCount(o.video.get()));
    std::iota(all.begin(), all.end(), 0u);
    o.ahead->Want(all, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    // The frames that a full decode of the damaged file still gets right
    // (those before the damage) come out exact. A frame that does not
    // decode leaves the previous picture in the buffer, which may pass for
    // it; the decoder here rightly leaves such a frame out.
    const auto damaged = FullDecode(broken);
    uint32_t intact = 0;
    for (uint32_t n = 0; n < damaged.size() && n < reference.size(); ++n) {
        if (damaged[n] != reference[n] || (n > 0 && damaged[n] == damaged[n - 1])) continue;
        ++intact;
        EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n]))
            << "frame " << n << (o.ahead->IsReady(n) ? " wrong" : " missing");
    }
    EXPECT_GE(intact, 10u) << "the damage reaches too far forward to test anything";
    // Idle means idle: asking again decodes nothing new and ends again.
    o.ahead->Want(all, {});
    EXPECT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
}

// Catches a worker that decodes another file than the caller's video: the
// path now names a different clip (same size, other pictures, other
// length) than the one the caller opened. The worker says so and hands out
// nothing but the caller's frame 0.
TEST_F(FrameAheadTest, AnotherFileAtThePathIsNotDecoded) {
    const fs::path path = testsupport::makeClip(m_dir, "first", Clips()[2].spec);
    ClipSpec otherSpec = Clips()[2].spec;
    otherSpec.frames = 30;
    const fs::path other = testsupport::makeClip(m_dir, "other", otherSpec);
    const testsupport::MoviraVideo video = testsupport::openVideo(path);
    ASSERT_TRUE(video);
    fs::rename(other, path);
    auto ahead = FrameAhead::Start(path.wstring().c_str(), video, 1000 * 64 * 48 * 3);
    ASSERT_TRUE(ahead);
    ahead->Want({1, 2, 3}, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return ahead->Failed(); }));
    EXPECT_EQ(ahead->ReadyCount(), 1u);
    EXPECT_EQ(ahead->Show(2), 0u);
    EXPECT_EQ(std::memcmp(ahead->ShownPixels(), qlGetFrame(video.get()), ahead->FrameBytes()), 0);
}

// Catches a decoder that, stopped while its worker decodes or its presenter
// expands, crashes, keeps its frames, or leaks its worker's handle: stopped
// at once after starting on a larger clip, once frames come, and once the
// frames due first are there (the presenter then expands them), again and
// again.
TEST_F(FrameAheadTest, StoppedMidDecodeFreesEverything) {
    // Large enough pictures that an expansion takes a while.
    ClipSpec spec = Clips()[0].spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 60;
    const fs::path path = testsupport::makeClip(m_dir, "big", spec);
    for (int round = 0; round < 12; ++round) {
        Opened o = Open(path, 1000);
        ASSERT_TRUE(o.ahead);
        std::vector<uint32_t> backwards = Order("backward", 60);
        o.ahead->Want(backwards, {});
        if (round % 3 == 1) testsupport::waitUntil([&] { return o.ahead->ReadyCount() > 3; });
        if (round % 3 == 2) testsupport::waitUntil([&] { return o.ahead->IsReady(backwards[0]); });
        o.ahead.reset();
        EXPECT_EQ(FrameAhead::BytesAlive(), 0u) << "frames kept after the stop";
    }
}

// Catches a worker that dies when memory runs out (an allocation that
// throws on the worker's thread ends the program): with the address space
// cut short mid-decode, frames that find no memory are left out, the
// worker goes idle, and every frame it kept is exact. In a child process,
// where the limit cannot harm the rest of the suite. Kept frames of 2 MiB
// and more take the mapped path (the heap may have room left inside the
// limit); 1080p frames are that large also kept compact.
TEST_F(FrameAheadTest, MemoryRunningOutLeavesFramesOutButDoesNotCrash) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's allocator ends the process when memory runs out";
#endif
#endif
    ClipSpec spec = Clips()[0].spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 40;
    const fs::path path = testsupport::makeClip(m_dir, "big", spec);
    const auto reference = FullDecode(path);
    ASSERT_EQ(reference.size(), 40u);
    std::size_t keptBytes = 0;
    {
        const testsupport::MoviraVideo video = testsupport::openVideo(path);
        keptBytes = FrameAhead::KeptFrameBytes(video.get());
    }
    ASSERT_GE(keptBytes, std::size_t{2} << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Opened o = Open(path, 1000);
            if (!o.ahead) std::_Exit(2);
            o.ahead->Want({1}, {});
            if (!testsupport::waitUntil([&] { return o.ahead->IsReady(1); })) std::_Exit(3);
            // Room for about eight more frames from here on.
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            const rlimit unlimited = limit;
            limit.rlim_cur = static_cast<rlim_t>(testsupport::virtualBytes() + 8 * keptBytes);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
            std::vector<uint32_t> all(40);
            std::iota(all.begin(), all.end(), 0u);
            o.ahead->Want(all, {});
            if (!testsupport::waitUntil([&] { return o.ahead->IsIdle(); })) std::_Exit(5);
            if (o.ahead->ReadyCount() == 40) std::_Exit(6);  // the limit never bit
            // Memory back, for the bitmaps of the frames kept compact.
            if (setrlimit(RLIMIT_AS, &unlimited) != 0) std::_Exit(8);
            for (uint32_t n = 0; n < 40; ++n)
                if (o.ahead->IsReady(n) && !SameFrame(*o.ahead, n, reference[n])) std::_Exit(7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Catches a worker that reaches a wished frame far ahead of its handle by
// asking for every frame in between, one at a time (each converted and
// copied, for a budget with no room for them), instead of one request that
// leaves it to Movira to decode on or seek. Room for two frames: nothing
// is decoded beyond the wishes.
TEST_F(FrameAheadTest, AFarWishIsOneRequestNotOnePerFrameBetween) {
    ClipSpec spec = Clips()[0].spec;  // one group of pictures longer than the clip
    spec.frames = 120;
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("far", spec, 2, reference);
    ASSERT_EQ(reference.size(), 120u);
    ASSERT_TRUE(o.ahead);
    const struct {
        uint32_t wish;
        std::size_t mostRequests;
    } cases[] = {
        {30, 1},   // from frame 0 after open
        {100, 1},  // far ahead of the handle
        {104, 4},  // a few ahead: decoded on, frame by frame
        {50, 1},   // behind the handle
    };
    for (const auto& c : cases) {
        const std::size_t before = o.ahead->Moves();
        o.ahead->Want({c.wish}, {});
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return o.ahead->IsReady(c.wish) && o.ahead->IsIdle(); }))
            << "frame " << c.wish << " never came";
        EXPECT_LE(o.ahead->Moves() - before, c.mostRequests) << "frame " << c.wish;
        EXPECT_TRUE(SameFrame(*o.ahead, c.wish, reference[c.wish])) << "frame " << c.wish;
    }
}

// Catches a worker that, with room for them, lets Movira decode the frames
// on the way to a wish and drops them (playing on from a place ahead of
// the handle, it would keep one frame while the playhead moves on, and
// chase it): every frame on the way is kept, each one request.
TEST_F(FrameAheadTest, FramesOnTheWayToAWishWithinReachAreKept) {
    ClipSpec spec = Clips()[0].spec;
    spec.frames = 120;
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("onway", spec, 1000, reference);
    ASSERT_EQ(reference.size(), 120u);
    ASSERT_TRUE(o.ahead);
    std::vector<uint32_t> playing(40);
    std::iota(playing.begin(), playing.end(), 60u);  // 60 .. 99, played forwards
    o.ahead->Want(playing, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsReady(60); }));
    for (uint32_t n = 1; n < 60; ++n) ASSERT_TRUE(o.ahead->IsReady(n)) << "frame " << n;
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    EXPECT_EQ(o.ahead->Moves(), 119u) << "frames asked for more than once";
    for (uint32_t n = 0; n < reference.size(); ++n)
        EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
}

// Catches a worker that, with room for the whole clip, seeks after wishes
// scattered over it (a jump every beat): each seek decodes from a key frame
// and keeps one frame, so the clip would take many times longer to be all
// there than decoding it in order. Decoded in order, every frame before the
// farthest wish is there by the time it is.
TEST_F(FrameAheadTest, ScatteredWishesDoNotStopDecodingInOrder) {
    ClipSpec spec = Clips()[0].spec;
    spec.frames = 400;
    spec.codecArgs = "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 150 -x264-params scenecut=0";
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("scattered", spec, 1000, reference);
    ASSERT_EQ(reference.size(), 400u);
    ASSERT_TRUE(o.ahead);
    o.ahead->Want({350, 20, 200}, {120, 380});
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsReady(350); }));
    for (uint32_t n = 0; n < 350; ++n) ASSERT_TRUE(o.ahead->IsReady(n)) << "frame " << n;
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    for (uint32_t n = 0; n < reference.size(); ++n)
        EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
}

// Catches a frame handed out for n that is not frame n of a full decode
// (a neighbour after a seek, a frame of the wrong group, a buffer copied
// before the decode finished), on the shared table of clips (the group
// structures people film and export) against the ffmpeg tool's own full
// decode, in every order of access, with the whole clip asked for at once
// and kept. Frames asked for twice count once, where they first come.
class FrameAheadExactTest : public FrameAheadTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(FrameAheadExactTest, EveryFrameIsTheFullDecodesFrameInEveryOrder) {
    const testsupport::ExactClip& clip = testsupport::exactClipNamed(GetParam());
    const auto& ref = testsupport::referenceDecode(clip);
    const fs::path path = testsupport::exactClipPath(clip);
    for (const testsupport::AccessOrder& order : testsupport::accessOrders()) {
        SCOPED_TRACE(order.name);
        Opened o = Open(path, 1000);
        ASSERT_TRUE(o.ahead);
        ASSERT_EQ(o.ahead->FrameCount(), ref.digests.size());
        const auto frames = order.frames(o.ahead->FrameCount());
        o.ahead->Want(std::vector<uint32_t>(frames.begin(), frames.end()), {});
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return o.ahead->ReadyCount() == ref.digests.size() && o.ahead->IsIdle(); }));
        for (uint32_t n = 0; n < ref.digests.size(); ++n) {
            const FrameAhead::Pixels pixels = o.ahead->Frame(n);
            ASSERT_TRUE(pixels) << "frame " << n;
            const uint64_t got = testsupport::bitmapDigest(pixels.get(), clip.width, clip.height);
            if (got == ref.digests[n]) continue;
            const auto same = std::find(ref.digests.begin(), ref.digests.end(), got);
            ADD_FAILURE() << "frame " << n << " holds "
                          << (same == ref.digests.end()
                                  ? std::string("no frame of the full decode")
                                  : "frame " + std::to_string(same - ref.digests.begin()));
        }
    }
}

std::vector<std::string> ExactClipNames() {
    std::vector<std::string> names;
    for (const testsupport::ExactClip& c : testsupport::exactClips()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameAheadExactTest, ::testing::ValuesIn(ExactClipNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// Catches an intra-only clip (every frame a key frame) larger than
// kWholeIntraBytes decoded whole into the budget as a clip with groups of
// pictures is, and frames kept after the wishes moved on: it keeps only the
// frames wished for, each one exact, while the same wishes on H.264 with
// room for it still fill in the clip.
TEST_F(FrameAheadTest, AnIntraOnlyClipKeepsOnlyTheWindowWishedFor) {
    struct WindowCase {
        const char* name;
        const char* container;
        const char* codec;
        bool bounded;
    };
    const WindowCase cases[] = {
        {"mjpeg", "avi", "-c:v mjpeg -q:v 3", true},
        {"h264", "mp4", "-c:v libx264 -pix_fmt yuv420p -g 30", false},
    };
    const auto span = [](uint32_t from, uint32_t n) {
        std::vector<uint32_t> frames(n);
        std::iota(frames.begin(), frames.end(), from);
        return frames;
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipSpec spec{640, 480, 120, 25, 1, c.container, c.codec};
        std::vector<std::vector<uint8_t>> reference;
        Opened o = MakeAndOpen(c.name, spec, 1000, reference);
        ASSERT_TRUE(o.ahead);
        for (uint32_t from : {40u, 90u, 10u}) {
            SCOPED_TRACE(from);
            o.ahead->Want(span(from, 12), {from + 20});
            ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
            for (uint32_t n : span(from, 12))
                EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
            EXPECT_TRUE(SameFrame(*o.ahead, from + 20, reference[from + 20]));
            if (c.bounded) {
                // The window and its keyframe's frame (and frame 0 from the
                // open, until the first wishes once the clip was judged).
                EXPECT_LE(o.ahead->ReadyCount(), 14u);
                EXPECT_FALSE(o.ahead->IsReady(from == 10 ? 95 : from - 5));
            } else {
                EXPECT_EQ(o.ahead->ReadyCount(), 120u);
            }
        }
    }
}

// Catches a HAP frame shown by expanding its bitmap on the showing thread
// (the tick), or a shown texture that is not the frame's: the frame is
// shown as the compact frame the decoder holds, byte for byte what Movira
// copies for it, with no expansion by the caller; its bitmap (for the
// stream) is the presenter's, made afterwards, exact.
TEST_F(FrameAheadTest, AHapFrameIsShownFromItsCompactFrameWithItsBitmapMadeOffTheTick) {
    const ClipSpec spec{256, 144, 30, 25, 1, "mov", "-c:v hap -format hap"};
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("hap", spec, 100, reference);
    ASSERT_EQ(reference.size(), 30u);
    ASSERT_TRUE(o.ahead);
    ASSERT_TRUE(o.ahead->KeepsCompact());
    std::vector<uint8_t> compact(o.ahead->CompactBytes());
    for (uint32_t n : {17u, 4u, 25u}) {
        SCOPED_TRACE(n);
        // Kept (a keyframe's neighbour), but not among the frames due
        // next, which alone the presenter expands ahead.
        o.ahead->Want({}, {n});
        ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
        ASSERT_TRUE(o.ahead->IsReady(n));
        ASSERT_FALSE(o.ahead->IsPresented(n));
        EXPECT_EQ(o.ahead->Show(n), n);
        EXPECT_EQ(o.ahead->GuiExpansions(), 0u);
        ASSERT_TRUE(o.ahead->ShownCompact());
        ASSERT_EQ(qlCopyCompactFrame(o.video.get(), n, compact.data()), 1);
        // The texture the canvas uploads: its blocks, and what they are.
        const auto texture = [&](const uint8_t* frame) {
            unsigned kind = 0, width = 0, height = 0, bytes = 0;
            const unsigned char* blocks = nullptr;
            if (!qlGetCompactTexture(frame, static_cast<unsigned>(compact.size()), &kind, &width,
                                     &height, &blocks, &bytes) ||
                !blocks)
                return std::vector<uint8_t>{};
            std::vector<uint8_t> t(blocks, blocks + bytes);
            for (unsigned v : {kind, width, height}) t.push_back(static_cast<uint8_t>(v));
            return t;
        };
        EXPECT_FALSE(texture(compact.data()).empty());
        EXPECT_EQ(texture(o.ahead->ShownCompact().get()), texture(compact.data()));
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return o.ahead->ShownPixelsIfMade() != nullptr; }));
        EXPECT_EQ(
            std::memcmp(o.ahead->ShownPixelsIfMade(), reference[n].data(), reference[n].size()), 0);
        EXPECT_EQ(o.ahead->GuiExpansions(), 0u);
    }
}

// Catches an intra-only clip's window that lets go of the frames wished a
// moment ago while the curve still reaches them (a scratch, whose wishes
// sample the curve and fall on other frames each time): frames wished once
// stay while they lie between the first and the last frame wished, exact,
// and go once the wishes move elsewhere.
TEST_F(FrameAheadTest, AnIntraOnlyClipKeepsWhatItWasWishedInsideTheWindow) {
    const ClipSpec spec{640, 480, 120, 25, 1, "avi", "-c:v mjpeg -q:v 3"};
    std::vector<std::vector<uint8_t>> reference;
    Opened o = MakeAndOpen("window", spec, 1000, reference);
    ASSERT_TRUE(o.ahead);
    const auto every4th = [](uint32_t from, uint32_t to) {
        std::vector<uint32_t> frames;
        for (uint32_t f = from; f <= to; f += 4) frames.push_back(f);
        return frames;
    };
    // Down and up again, as a scratch turns.
    std::vector<uint32_t> first = every4th(40, 72);
    std::reverse(first.begin(), first.end());
    std::vector<uint32_t> second = every4th(38, 74);
    for (const std::vector<uint32_t>* wishes : {&first, &second}) {
        o.ahead->Want(*wishes, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    }
    for (const std::vector<uint32_t>* wished : {&first, &second})
        for (uint32_t n : *wished)
            EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
    o.ahead->Want(every4th(100, 110), {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    for (uint32_t n : first) EXPECT_FALSE(o.ahead->IsReady(n)) << "frame " << n;
    EXPECT_TRUE(SameFrame(*o.ahead, 104, reference[104]));
    // Played on across the end of the clip: the window goes across it too,
    // not over the whole clip between.
    for (const std::vector<uint32_t>& wishes :
         {std::vector<uint32_t>{112, 116, 0, 4}, std::vector<uint32_t>{110, 114, 118, 2, 6}}) {
        o.ahead->Want(wishes, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return o.ahead->IsIdle(); }));
    }
    for (uint32_t n : {110u, 112u, 116u, 118u, 0u, 4u, 6u})
        EXPECT_TRUE(SameFrame(*o.ahead, n, reference[n])) << "frame " << n;
    EXPECT_FALSE(o.ahead->IsReady(104));
}
