// A new clip while one plays: opened beside it, decoded ahead in half the
// frame budget, and shown from the next frame change on, with the time
// handed in. What goes out is read back by a receiver on the stream's
// shared block: the frame numbers the clips' pictures carry, at the clip
// times they went out.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FrameAhead.h"
#include "Performance.h"
#include "PlaybackEngine.h"
#include "SharedBlocks.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "clips.h"
#include "vantel.hpp"

namespace fs = std::filesystem;
using testsupport::InFolder;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kFrames = 40;  // at 25 per second
constexpr double kPeriod = 1.0 / 25.0;
// The second clip's pictures carry their frame number plus this.
constexpr int kSecond = 100;

double MiddleOf(int k) { return (k + 0.5) * kPeriod; }

int ShownNumber(const PlaybackEngine& engine) {
    return testsupport::readFrameNumber(engine.ShownPixels(), kWidth, kHeight);
}

// A receiving program on the stream's block: the number of the frame that
// came last, or -1 when none came.
class Receiver {
public:
    explicit Receiver(unsigned short port)
        : m_decoder(vantel::Decoder::create(ZEP_PROTOCOL_MEMORY, {kWidth, kHeight, 1, 2})) {
        zepSetSourceAddress(m_decoder.get(), port);
    }
    int Take() {
        if (!zepHasNewFrame(m_decoder.get())) return -1;
        const unsigned char* data = zepLockReadBuffer(m_decoder.get(), 0);
        int number = -1;
        if (data) {
            // Rows come bottom row first.
            const std::vector<uint8_t> bottomUp(data, data + kWidth * kHeight * 3);
            const std::vector<uint8_t> topDown =
                testsupport::rowsTurnedOver(bottomUp, static_cast<std::size_t>(kWidth) * 3);
            number = testsupport::readFrameNumberPacked(topDown.data(), kWidth, kHeight, 3, 1);
        }
        zepUnlockReadBuffer(m_decoder.get());
        return number;
    }

private:
    vantel::Decoder m_decoder;
};

class ClipSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(model.OpenVideo(first.wstring()));
        engine.StartAhead(first.wstring().c_str(), std::nullopt);
        ASSERT_NE(engine.Ahead(), nullptr);
    }

    // A tick at clip time t as the window runs it: the frame shown is sent
    // on the stream, then the look-ahead.
    std::optional<int> TickAt(double t) {
        const EngineTick tick = engine.Tick({0, t});
        std::optional<int> shown;
        if (tick.showFrame) {
            shown = ShownNumber(engine);
            if (streaming) engine.SendToStream(engine.ShownPixels());
        }
        engine.LookAhead(t, tick.showFrame, false);
        return shown;
    }

    // Ticks at t (no frame change there) until cond holds; the open clip
    // stays the model's meanwhile.
    void TickUntil(double t, const std::function<bool()>& cond) {
        ASSERT_TRUE(testsupport::waitUntil([&] {
            TickAt(t);
            EXPECT_EQ(model.VideoPath(), first.wstring());
            return cond();
        }));
    }

    testsupport::TempDir dir{"switch"};
    InFolder here{dir.path()};
    fs::path first = testsupport::makeClip(dir.path(), "first", {kWidth, kHeight, kFrames});
    fs::path second = testsupport::makeClipWith(
        dir.path(), "second", {kWidth, kHeight, kFrames}, [](std::vector<uint8_t>& frame, int n) {
            testsupport::drawFrame(frame, kWidth, kHeight, n + kSecond);
        });
    Performance model;
    PlaybackEngine engine{model};
    bool streaming = false;
};

}  // namespace

// Catches a switch that leaves a gap on the stream (a frame change that
// sends nothing, or the old clip's frame sent again), one that lands before
// the frame change (the old frame cut short) or on a stand-in for the due
// frame, an Open Next that switches before it is asked to, a clip that is
// opened on the calling thread (the old one then stops while it opens), and
// a media store that does not follow the clip.
TEST_F(ClipSwitchTest, TheStreamGoesFromTheOldClipsFrameStraightToTheNewOnes) {
    struct SwitchCase {
        const char* name;
        bool switchWhenOpen;  // File > Open while playing; else Open Next, then "switch"
        unsigned short port;
    };
    const SwitchCase cases[] = {{"open while playing", true, 43110},
                                {"open next, then switch", false, 43111}};
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(model.OpenVideo(first.wstring()));
        engine.StartAhead(first.wstring().c_str(), std::nullopt);
        testsupport::removeBlock(c.port);
        model.SetStream(true, c.port);
        streaming = true;
        Receiver receiver(c.port);
        model.Play(true);
        ASSERT_NE(model.GetMediaStore(), nullptr);
        fs::remove(dir.path() / "first.xml");
        TickUntil(MiddleOf(2), [&] { return engine.Ahead()->ReadyCount() == kFrames; });
        while (receiver.Take() >= 0) {
        }

        std::vector<std::pair<double, int>> streamed;  // clip time, frame number
        const auto tick = [&](double t) {
            TickAt(t);
            if (const int n = receiver.Take(); n >= 0) streamed.emplace_back(t, n);
        };
        tick(MiddleOf(3));
        engine.OpenNext(second.wstring(), c.switchWhenOpen);
        EXPECT_EQ(engine.Next(), PlaybackEngine::NextState::Opening);
        TickUntil(MiddleOf(3) + 0.01,
                  [&] { return engine.NextAhead() && engine.NextAhead()->IsReady(5); });
        int switchAt = 4;
        if (!c.switchWhenOpen) {
            tick(MiddleOf(4));
            EXPECT_EQ(model.VideoPath(), first.wstring());
            EXPECT_TRUE(engine.SwitchToNext());
            switchAt = 5;
        }
        tick(switchAt * kPeriod - 0.001);  // still the old clip's frame
        for (int k = switchAt; k < switchAt + 3; ++k) tick(MiddleOf(k));

        std::vector<int> wanted;
        for (int k = 3; k < switchAt; ++k) wanted.push_back(k);
        for (int k = switchAt; k < switchAt + 3; ++k) wanted.push_back(k + kSecond);
        std::vector<int> numbers;
        for (const auto& [t, n] : streamed) numbers.push_back(n);
        EXPECT_EQ(numbers, wanted);
        for (std::size_t i = 1; i < streamed.size(); ++i)
            EXPECT_LE(streamed[i].first - streamed[i - 1].first, kPeriod + 1e-9)
                << "before frame " << streamed[i].second;
        EXPECT_EQ(model.VideoPath(), second.wstring());
        EXPECT_EQ(engine.TakeSwitched(), std::optional<std::wstring>(second.wstring()));
        EXPECT_EQ(engine.TakeSwitched(), std::nullopt);
        EXPECT_EQ(engine.Next(), PlaybackEngine::NextState::None);
        EXPECT_TRUE(fs::exists(dir.path() / "first.xml"));  // saved as it went
        EXPECT_EQ(model.MediaStoreIfOpen(), model.GetMediaStore());

        model.SetStream(false, std::nullopt);
        streaming = false;
        model.Play(false);
    }
}

// Catches a switch while stopped that waits for a frame change that never
// comes, and one that keeps the old clip's picture because the new clip's
// frame has the same number as the one shown.
TEST_F(ClipSwitchTest, StoppedTheSwitchLandsAtTheNextTick) {
    model.SetFrameRange(0, kFrames - 1);
    model.SetFrame(0);
    ASSERT_EQ(TickAt(1.0), std::nullopt);  // frame 0 shown since the open
    ASSERT_EQ(ShownNumber(engine), 0);
    engine.OpenNext(second.wstring(), false);
    TickUntil(1.0, [&] { return engine.Next() == PlaybackEngine::NextState::Open; });
    EXPECT_EQ(TickAt(1.0), std::nullopt);
    ASSERT_TRUE(engine.SwitchToNext());
    EXPECT_EQ(TickAt(1.0), std::optional<int>(kSecond));
    EXPECT_EQ(model.VideoPath(), second.wstring());
}

// Catches a failed open that changes the open clip or its picture or stops
// its decoding, that is not told (or told twice), and a next clip opened
// next that switches before it is asked to.
TEST_F(ClipSwitchTest, AFailedOpenChangesNothingAndSaysWhich) {
    std::ofstream(dir.path() / "notes.avi") << "not a video\n";
    const fs::path failing[] = {dir.path() / "missing.avi", dir.path() / "notes.avi", dir.path()};
    model.Play(true);
    TickUntil(MiddleOf(2), [&] { return engine.Ahead()->IsReady(6); });
    for (const fs::path& path : failing) {
        SCOPED_TRACE(path.string());
        engine.OpenNext(path.wstring(), true);
        std::optional<std::wstring> failed;
        TickUntil(MiddleOf(2), [&] { return (failed = engine.TakeOpenFailure()).has_value(); });
        EXPECT_EQ(failed, std::optional<std::wstring>(path.wstring()));
        EXPECT_EQ(engine.TakeOpenFailure(), std::nullopt);
        EXPECT_EQ(engine.Next(), PlaybackEngine::NextState::None);
        EXPECT_FALSE(engine.SwitchToNext());
        EXPECT_EQ(TickAt(MiddleOf(6)), std::optional<int>(6));
        EXPECT_EQ(TickAt(MiddleOf(2)), std::optional<int>(2));
        EXPECT_EQ(engine.TakeSwitched(), std::nullopt);
    }
    // Opened next now, it waits for its switch.
    engine.OpenNext(second.wstring(), false);
    TickUntil(MiddleOf(2), [&] { return engine.Next() == PlaybackEngine::NextState::Open; });
    EXPECT_EQ(TickAt(MiddleOf(6)), std::optional<int>(6));
    EXPECT_EQ(model.VideoPath(), first.wstring());
}

// Catches two decoders that each take the whole budget (twice the memory
// asked for), and a budget not given back whole to the clip left after the
// switch.
TEST_F(ClipSwitchTest, TheTwoDecodersShareTheBudget) {
    const std::size_t frame = FrameAhead::KeptFrameBytes(model.GetVideoHandle());
    engine.StartAhead(first.wstring().c_str(), 24 * frame);
    const std::size_t whole = engine.Ahead()->BudgetFrames();
    ASSERT_GE(whole, 20u);
    engine.OpenNext(second.wstring(), false);
    TickUntil(1.0, [&] { return engine.NextAhead() != nullptr; });
    EXPECT_LE(engine.Ahead()->BudgetFrames() + engine.NextAhead()->BudgetFrames(), whole);
    EXPECT_GE(engine.Ahead()->BudgetFrames(), whole / 2 - 1);
    EXPECT_GE(engine.NextAhead()->BudgetFrames(), whole / 2 - 1);
    ASSERT_TRUE(engine.SwitchToNext());
    TickAt(1.0);
    EXPECT_EQ(model.VideoPath(), second.wstring());
    EXPECT_EQ(engine.Ahead()->BudgetFrames(), whole);
}
