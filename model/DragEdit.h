#pragma once
// Editing the current sequence by dragging over the picture, free of any
// toolkit: the canvas's mouse handlers convert the pointer, read the option
// controls into DragOptions and call EditFromDrag on the global store's
// current sequence.
//
// Diagram units: x is the play phase (0 left, 1 right), y the clip position
// (0 bottom, 1 top).

#include <functional>

#include "kestrine.h"

namespace DragEdit {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

// x, y of the lower-left corner (y grows upwards), width, height.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The option controls and the event's buttons, read once per edit.
struct DragOptions {
    bool setY = true;         // "Set Y:"
    int interpolation = 2;    // selection of "Interpolation:"; 0 "No Change", mode = index - 1
    int lengthSelection = 5;  // selection of "Length:" ("1" .. "32"); spacing = 32 / 2^selection
    bool setLength = true;    // "Set Len:"
    bool loop = false;        // "Loop:"
    bool random = false;      // "Random:" (hidden)
    bool left = false;        // buttons held during the move
    bool middle = false;
    bool right = false;
    bool shift = false;           // Shift held: start edits snap down to whole frames
    unsigned snapFrameCount = 0;  // frames of the open video; 0 = no video, no snapping
};

// Clip position of the current sequence at a phase (tbGetCurrentPos of the
// global store).
using PositionAt = std::function<double(double phase)>;

// The mouse handlers' point: x = mx / (w - 1), y = (h - my - 1) / (h - 1).
// A client area one pixel (or less) wide or high gives 0 on that axis.
Vec2 HandlerPoint(int mx, int my, int w, int h);

// EditFromDrag's current point: x = mx / w, y = (h - my - 1) / h. An empty
// client area gives 0 on that axis.
Vec2 DragPoint(int mx, int my, int w, int h);

// Steps between two possible segment starts while "Set Len:" is ticked:
// 32, 16, 8, 4, 2, 1 for selections 0 .. 5 (clamped into that range).
int Spacing(int lengthSelection);

// Rewrites the steps whose start or end line the path prev -> cur touches,
// then refreshes the positions of every inactive step from positionAt.
void EditFromDrag(tbSequence& seq, Vec2 prev, Vec2 cur, const DragOptions& options,
                  const PositionAt& positionAt);

// True when segment p1-p2 meets segment p3-p4; then *out (when given) is
// the meeting point. Parallel or zero-length segments never meet (out is
// left alone). The segment parameters are rounded to single precision.
bool SegmentsIntersect(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out);

// True when a and b both lie strictly inside rect, or a-b meets one of its
// four edges.
bool SegmentHitsRect(const Rect& rect, Vec2 a, Vec2 b);

}  // namespace DragEdit
