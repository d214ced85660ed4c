// The segment tests behind drag editing.

#include <gtest/gtest.h>

#include "DragEdit.h"

namespace {

using DragEdit::Rect;
using DragEdit::Vec2;

// Crossing, touching, missing, parallel, collinear and zero-length segments.
TEST(SegmentsIntersect, TableOfSegments) {
    struct Case {
        const char* what;
        Vec2 p1, p2, p3, p4;
        bool hit;
        bool writesOut;
        Vec2 out;
    };
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const Case cases[] = {
        {"crossing", {0, 0}, {1, 1}, {0, 1}, {1, 0}, true, true, {0.5, 0.5}},
        {"touching end to end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true, true, {1, 0}},
        {"end on the other's middle", {0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}, true, true, {0.5, 0}},
        // The point where the lines meet is written even when the segments miss.
        {"short of the other", {0, 0}, {0.4, 0.4}, {0, 1}, {1, 0}, false, true, {0.5, 0.5}},
        {"beside the other", {0, 0}, {1, 1}, {2, 0}, {2, 1}, false, true, {2, 2}},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, {}},
        {"collinear overlapping", {0, 0}, {1, 0}, {0.5, 0}, {2, 0}, false, false, {}},
        {"zero length on the other", {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {1, 1}, false, false, {}},
        {"other of zero length", {0, 0}, {1, 1}, {0.5, 0.5}, {0.5, 0.5}, false, false, {}},
        // t = 1 + 1e-10 rounds to 1.0f: a hit, at the rounded point.
        {"just past the end", {0, 0}, {1, 0}, {1 + 1e-10, -1}, {1 + 1e-10, 1}, true, true, {1, 0}},
        // s = 1 + 1e-10 rounds to 1.0f as well.
        {"just short of the other's end", {0, -1}, {0, 1}, {-1, 0}, {-1e-10, 0}, true, true,
         {0, 0}},
        // t = 1/3 in single precision.
        {"rounded parameter", {0, 0}, {3, 0}, {1, -1}, {1, 1}, true, true,
         {3.0 * static_cast<double>(1.0f / 3.0f), 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Vec2 untouched{-7, -7};
        Vec2 out = untouched;
        EXPECT_EQ(DragEdit::SegmentsIntersect(c.p1, c.p2, c.p3, c.p4, &out), c.hit) << c.what;
        const Vec2 want = c.writesOut ? c.out : untouched;
        EXPECT_DOUBLE_EQ(out.x, want.x) << c.what;
        EXPECT_DOUBLE_EQ(out.y, want.y) << c.what;
        EXPECT_EQ(DragEdit::SegmentsIntersect(c.p1, c.p2, c.p3, c.p4, nullptr), c.hit) << c.what;
    }
}

// Inside, crossing, outside and along an edge of the unit square.
TEST(SegmentHitsRect, TableOfSegments) {
    struct Case {
        const char* what;
        Vec2 a, b;
        bool hit;
    };
    const Rect square{0, 0, 1, 1};
    const Case cases[] = {
        {"inside", {0.2, 0.2}, {0.8, 0.8}, true},
        {"point inside (a drag of no length)", {0.5, 0.5}, {0.5, 0.5}, true},
        {"leaving through one edge", {0.5, 0.5}, {1.5, 0.5}, true},
        {"passing through", {-1, 0.5}, {2, 0.5}, true},
        {"from the edge inwards", {0, 0.5}, {0.5, 0.5}, true},
        {"corner to corner outside", {1, 1}, {2, 2}, true},
        {"outside", {2, 2}, {3, 3}, false},
        {"point outside", {2, 0.5}, {2, 0.5}, false},
        {"point on an edge", {0, 0.5}, {0, 0.5}, false},
        {"along an edge", {0.2, 0}, {0.8, 0}, false},
        {"above, level", {-1, 1.5}, {2, 1.5}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DragEdit::SegmentHitsRect(square, c.a, c.b), c.hit) << c.what;
    }
    // A band as the edit uses it: a step line at 0.25, 1/32 wide.
    const Rect band{0.25 - 1.0 / 64, 0, 1.0 / 32, 1};
    EXPECT_TRUE(DragEdit::SegmentHitsRect(band, {0.24, 0.5}, {0.26, 0.7}));
    EXPECT_FALSE(DragEdit::SegmentHitsRect(band, {0.27, 0.5}, {0.29, 0.7}));
}

}  // namespace
