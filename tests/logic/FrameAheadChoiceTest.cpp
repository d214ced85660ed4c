// The decode-ahead worker's choice of the next frame, put through made-up
// states of a clip (what is kept, where the handle is, what the curve
// wishes for): no decoding and no threads, so each case is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "FrameAheadShared.h"

namespace {

std::vector<uint32_t> Span(uint32_t from, uint32_t count, int step = 1) {
    std::vector<uint32_t> frames;
    for (uint32_t k = 0; k < count; ++k)
        frames.push_back(static_cast<uint32_t>(static_cast<int64_t>(from) + step * int64_t{k}));
    return frames;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ChoiceCase {
    const char* name;
    uint32_t frameCount;
    std::size_t budgetFrames;
    std::vector<uint32_t> kept;
    uint32_t pos;  // the frame in the worker's handle
    std::vector<uint32_t> coming;
    std::vector<uint32_t> around;
    std::optional<uint32_t> next;
    std::vector<uint32_t> groupStarts = {};  // where decode stretches begin; none: unknown
};

std::optional<uint32_t> Choose(const ChoiceCase& c) {
    FrameAhead::Shared s;
    s.frameCount = c.frameCount;
    s.budgetFrames = c.budgetFrames;
    s.state.assign(c.frameCount, frameahead::kMissing);
    s.rank.assign(c.frameCount, frameahead::kUnranked);
    s.skip.assign(c.frameCount, 0);
    for (uint32_t f : c.kept) {
        s.frames.emplace(f, frameahead::Kept{});
        s.state[f] = frameahead::kReady;
    }
    s.groupStarts = c.groupStarts;
    s.SetWishes(c.coming, c.around);
    return s.Next(c.pos);
}

std::vector<ChoiceCase> Cases() {
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    std::vector<ChoiceCase> cases = {
        // Played on past the end of a looping clip: with the handle at the
        // last frame, the first ones come by decoding on (not after frames
        // no one asked for, as though the first ones were out of reach).
        {"plays on across the end of the clip", 600, 1000, Span(560, 40), 599,
         Join(Span(560, 40), Span(0, 80)), {}, 0u},
        {"decodes on up to the end first", 600, 1000, Span(560, 36), 595,
         Join(Span(560, 40), Span(0, 80)), {}, 596u},
        {"a loop's first frames are wished after its last", 600, 1000, Span(560, 40), 599,
         Join(Span(590, 10), Span(0, 110)), {}, 0u},
        // Out of reach, played forwards: entered 30 wishes in, where the
        // playhead will be by the time the seek is done.
        {"a far run is entered ahead of the playhead", 600, 1000, {0}, 0, Span(300, 120), {},
         330u},
        {"a far wish is one request", 600, 2, {0}, 0, {300}, {}, 300u},
        {"a wish within reach with room is decoded on to", 600, 1000, {0}, 0, {200}, {}, 1u},
        {"a wish within reach without room is asked for", 600, 2, {0}, 0, {200}, {}, 200u},
        // Backwards: a run of 90 up to the wish, in order, even in steady
        // backward play with room for a whole group (its top frames, due
        // first, would come last).
        {"steady backward play decodes a run of 90", 600, 1000, {0}, 0, Span(400, 120, -1), {},
         310u},
        // A scratch turns round: its run starts no lower than the turn,
        // not 90 frames below the wish whatever the curve does (frames no
        // one asked for, perhaps a seek into the group before them).
        {"a scratch's run reaches down to its turning point", 600, 1000, {0}, 0,
         Join(Span(400, 20, -1), Span(382, 100)), {}, 381u},
        {"a scratch going down below frames kept", 600, 1000, Span(258, 14), 271,
         Join(Span(256, 17, -1), Span(241, 120)), {}, 240u},
        {"little room: the same run of 90", 600, 200, {0}, 0, Span(400, 120, -1), {}, 310u},
        // Groups of 250 frames: a run that would begin in the group below
        // begins at its wish's group's start, so that the frames due first
        // come after a decode from their own key frame, not the whole group
        // below as well.
        {"a backward run stops at its group's start", 600, 1000, {0}, 0, Span(300, 120, -1),
         {}, 250u, {0, 250, 500}},
        {"a wish at its group's start is a run of one", 600, 1000, {0}, 0, Span(500, 120, -1),
         {}, 500u, {0, 250, 500}},
        {"the frames below come in the next run", 600, 1000, Span(250, 51), 300,
         Span(300, 120, -1), {}, 159u, {0, 250, 500}},
        {"a run within one group is the run of 90", 600, 1000, {0}, 0, Span(400, 120, -1), {},
         310u, {0, 250, 500}},
        // Groups of 12: a run still takes several, from a group's start
        // (not a seek for every group, nor a group decoded for no one).
        {"short groups: several to a run, from a group's start", 600, 1000, {0}, 0,
         Span(400, 120, -1), {}, 312u, Span(0, 50, 12)},
        // Played backwards with the worker ahead: the run goes on below the
        // wishes' end (one seek for the frames due next, not one each).
        {"steady backward play runs on below the wishes", 600, 1000, Span(300, 101), 400,
         Span(400, 120, -1), {}, 209u},
        // Scattered wishes give way to decoding in order while there is
        // room; with none left, each is asked for.
        {"scattered wishes with room: decode in order", 1000, 2000, Span(0, 11), 10,
         {350, 500, 900}, {}, 11u},
        {"scattered wishes without room: the first", 1000, 11, Span(0, 11), 10, {350, 500, 900},
         {}, 350u},
        // Keyframes are not played through: a keyframe's frames are asked
        // for from the first on (not from the last, stepping back).
        {"a keyframe's frames from its first", 1000, 11, Span(0, 11), 10, {}, {700, 701, 702},
         700u},
        {"nothing wished and no room: nothing to do", 600, 3, {0, 1, 2}, 2, {1}, {}, std::nullopt},
        {"nothing wished, room: the next frame onwards", 600, 1000, {0, 1, 2}, 599, {}, {}, 3u},
    };
    // clang-format on
    return cases;
}

}  // namespace

TEST(FrameAheadChoice, NextFrameForEachState) {
    for (const ChoiceCase& c : Cases()) {
        const std::optional<uint32_t> next = Choose(c);
        EXPECT_EQ(next, c.next) << c.name;
    }
}

namespace {

// A made-up state of the presenter: frames kept (compact unless listed as
// bitmaps), the bitmaps made so far, and the wishes.
struct PresentCase {
    const char* name;
    std::vector<uint32_t> compact;
    std::vector<uint32_t> bitmaps;  // kept as bitmaps: nothing to expand
    struct Made {
        uint32_t frame;
        uint64_t lastUse;
        bool heldElsewhere;  // shown, or about to be
    };
    std::vector<Made> made;
    std::size_t capacity;
    std::vector<uint32_t> coming;
    bool forShowingNow;
    std::optional<uint32_t> expandNext;
    std::optional<uint32_t> takes;  // the frame whose bitmap is written over
    bool allocates;
    std::size_t blank = 0;    // bitmaps made for no frame yet
    bool takesBlank = false;  // one of those is taken
};

}  // namespace

// Catches a presenter that writes over a bitmap the GUI thread holds (the
// picture on screen, or the one it is about to show), drops the bitmap of
// a frame due in a moment to make another, expands past the frames due
// first, makes new bitmaps beyond its share of the budget, or writes over a
// frame's bitmap while a blank one (made before there was anything to
// expand) waits.
TEST(FrameAheadChoice, WhatThePresenterExpandsAndWritesOver) {
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const PresentCase cases[] = {
        {"the first frame due that is kept and not made", {5, 6, 7}, {}, {{5, 1, false}}, 9,
         {5, 6, 7}, false, 6u, std::nullopt, true},
        {"frames kept as bitmaps and frames not kept are passed over", {7}, {5}, {}, 9,
         {5, 6, 7}, false, 7u, std::nullopt, true},
        {"nothing beyond the frames due first", {40}, {}, {}, 9, Span(30, 10), false,
         std::nullopt, std::nullopt, true},
        {"the least lately used bitmap no one holds", {1, 2, 3}, {}, {{8, 3, false}, {9, 2, false}},
         2, {1}, false, 1u, 9u, false},
        {"not one the GUI holds", {1}, {}, {{8, 1, true}, {9, 2, false}}, 2, {1}, false, 1u, 9u,
         false},
        {"not one made for a frame due soon", {1, 2}, {}, {{1, 1, false}, {7, 2, false}}, 2,
         {2, 1}, false, 2u, 7u, false},
        {"showing now: even one due soon", {1, 2}, {}, {{1, 1, false}, {7, 2, false}}, 2, {2, 1},
         true, 2u, 1u, false},
        {"all held and no room: none", {1, 2}, {}, {{8, 1, true}, {9, 2, true}}, 2, {1}, true,
         1u, std::nullopt, false},
        {"a blank bitmap before one written over", {1}, {}, {{8, 3, false}}, 3, {1}, false, 1u,
         std::nullopt, false, 1, true},
        {"showing now: a blank one too", {1}, {}, {{8, 3, false}}, 2, {1}, true, 1u,
         std::nullopt, false, 1, true},
    };
    // clang-format on
    for (const PresentCase& c : cases) {
        FrameAhead::Shared s;
        s.frameCount = 100;
        s.state.assign(100, frameahead::kMissing);
        s.rank.assign(100, frameahead::kUnranked);
        s.skip.assign(100, 0);
        s.presentedCapacity = c.capacity;
        for (uint32_t f : c.compact) s.frames.emplace(f, frameahead::Kept{nullptr, true});
        for (uint32_t f : c.bitmaps) s.frames.emplace(f, frameahead::Kept{nullptr, false});
        std::vector<FrameAhead::Pixels> holders;  // stand in for the GUI thread
        for (const auto& m : c.made) {
            FrameAhead::Pixels bitmap(new uint8_t[1]);
            if (m.heldElsewhere) holders.push_back(bitmap);
            s.presented.push_back({m.frame, bitmap, m.lastUse});
        }
        for (std::size_t i = 0; i < c.blank; ++i) s.blank.emplace_back(new uint8_t[1]);
        s.SetWishes(c.coming, {});
        EXPECT_EQ(s.NextToPresent(), c.expandNext) << c.name;
        bool allocate = false;
        const FrameAhead::Pixels bitmap = s.TakeBitmap(c.forShowingNow, allocate);
        std::optional<uint32_t> taken;
        for (const auto& m : c.made)
            if (std::none_of(s.presented.begin(), s.presented.end(),
                             [&](const frameahead::Presented& q) { return q.frame == m.frame; }))
                taken = m.frame;
        EXPECT_EQ(taken, c.takes) << c.name;
        EXPECT_EQ(bitmap != nullptr, c.takes.has_value() || c.takesBlank) << c.name;
        EXPECT_EQ(s.blank.size(), c.blank - (c.takesBlank ? 1 : 0)) << c.name;
        EXPECT_EQ(allocate, c.allocates) << c.name;
    }
    // Blank bitmaps count against the share: with one made for a frame and
    // one blank, a third does not fit two.
    FrameAhead::Shared s;
    s.presentedCapacity = 2;
    s.presented.push_back({3, FrameAhead::Pixels(new uint8_t[1]), 1});
    EXPECT_TRUE(s.RoomForBitmap());
    s.blank.emplace_back(new uint8_t[1]);
    EXPECT_FALSE(s.RoomForBitmap());
}
