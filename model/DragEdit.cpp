#include "DragEdit.h"

#include <cmath>

namespace DragEdit {

namespace {

constexpr int kSteps = 32;
constexpr double kBandHalfWidth = 1.0 / 64.0;

// The band around a step's start or end line that a drag must touch.
Rect BandAt(double x) { return Rect{x - kBandHalfWidth, 0.0, 2.0 * kBandHalfWidth, 1.0}; }

// Where the path crosses the vertical line at x, else the current point's y.
double YOnLine(Vec2 prev, Vec2 cur, double x) {
    Vec2 hit;
    if (SegmentsIntersect(prev, cur, Vec2{x, 0.0}, Vec2{x, 1.0}, &hit)) {
        return hit.y;
    }
    return cur.y;
}

// The last step of the sequence with a segment beginning at it, or -1.
int LastActiveStep(const tbSequence& seq) {
    for (int k = kSteps - 1; k >= 0; --k) {
        if (seq.steps[k].active == 1) {
            return k;
        }
    }
    return -1;
}

// The step at or before k where k's segment begins, or -1 when none is
// active there (steps before the first segment).
int SegmentFirstStep(const tbSequence& seq, int k) {
    for (int j = k; j >= 0; --j) {
        if (seq.steps[j].active == 1) {
            return j;
        }
    }
    return -1;
}

void EditStart(tbSequence& seq, int k, Vec2 prev, Vec2 cur, const DragOptions& o, int spacing) {
    SequenceStep& step = seq.steps[k];
    double y = YOnLine(prev, cur, step.start);
    if (o.shift && o.snapFrameCount > 0) {
        y -= std::fmod(y, 1.0 / o.snapFrameCount);
    }
    step.active = 1;
    if (o.setY) {
        step.startPos = y;
        if (k == 0 && o.loop) {
            // Join the loop: the last segment ends where the first begins.
            seq.steps[LastActiveStep(seq)].endPos = y;  // step 0 is active now
        }
        if (o.middle) {
            step.endPos = y;
            if (k == kSteps - 1 && o.loop) {
                seq.steps[0].startPos = y;
            }
        }
        if (o.setLength && spacing > 1) {
            // The segment swallows the steps up to the next multiple of
            // spacing; a left drag keeps the end of the last one swallowed.
            for (int j = k + 1; j < k + spacing && j < kSteps; ++j) {
                if (!o.middle && seq.steps[j].active == 1) {
                    step.endPos = seq.steps[j].endPos;
                }
                seq.steps[j].active = 0;
            }
        }
    }
    if (o.interpolation > 0) {
        step.interpIn = o.interpolation - 1;
        if (o.middle) {
            step.interpOut = o.interpolation - 1;
        }
    }
    step.random = o.random ? 1 : 0;
}

void EditEnd(tbSequence& seq, int k, Vec2 prev, Vec2 cur, const DragOptions& o) {
    const int first = SegmentFirstStep(seq, k);
    if (first < 0) {
        return;  // no segment ends here: nothing to edit
    }
    const double y = YOnLine(prev, cur, seq.steps[k].end);
    if (o.setY && k == kSteps - 1 && o.loop) {
        seq.steps[0].startPos = y;
    }
    if (o.setY) {
        seq.steps[first].endPos = y;
    }
    if (o.interpolation > 0) {
        seq.steps[first].interpOut = o.interpolation - 1;
    }
}

}  // namespace

Vec2 HandlerPoint(int mx, int my, int w, int h) {
    return Vec2{w > 1 ? static_cast<double>(mx) / (w - 1) : 0.0,
                h > 1 ? static_cast<double>(h - my - 1) / (h - 1) : 0.0};
}

Vec2 DragPoint(int mx, int my, int w, int h) {
    return Vec2{w > 0 ? static_cast<double>(mx) / w : 0.0,
                h > 0 ? static_cast<double>(h - my - 1) / h : 0.0};
}

int Spacing(int lengthSelection) {
    const int selection = lengthSelection < 0 ? 0 : (lengthSelection > 5 ? 5 : lengthSelection);
    return kSteps >> selection;
}

void EditFromDrag(tbSequence& seq, Vec2 prev, Vec2 cur, const DragOptions& options,
                  const PositionAt& positionAt) {
    const int spacing = Spacing(options.lengthSelection);
    for (int k = 0; k < kSteps; ++k) {
        const SequenceStep& step = seq.steps[k];
        const bool candidate = options.setLength ? k % spacing == 0 : step.active == 1;
        if (candidate && (options.left || options.middle) &&
            SegmentHitsRect(BandAt(step.start), prev, cur)) {
            EditStart(seq, k, prev, cur, options, spacing);
        }
        const bool closesSegment = k == kSteps - 1 || seq.steps[k + 1].active == 1;
        if (options.right && closesSegment && SegmentHitsRect(BandAt(step.end), prev, cur)) {
            EditEnd(seq, k, prev, cur, options);
        }
    }
    // Inactive steps follow the curve, so a step activated later starts on it.
    if (positionAt) {
        for (SequenceStep& step : seq.steps) {
            if (step.active == 0) {
                step.startPos = positionAt(step.start);
                step.endPos = positionAt(step.end);
            }
        }
    }
}

bool SegmentsIntersect(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out) {
    const Vec2 d1{p2.x - p1.x, p2.y - p1.y};
    const Vec2 d2{p4.x - p3.x, p4.y - p3.y};
    const double denom = d1.x * d2.y - d1.y * d2.x;
    if (denom == 0.0) {
        return false;
    }
    const float t = static_cast<float>((d2.x * (p1.y - p3.y) - d2.y * (p1.x - p3.x)) / denom);
    const float s = static_cast<float>((d1.x * (p1.y - p3.y) - d1.y * (p1.x - p3.x)) / denom);
    if (out != nullptr) {
        *out = Vec2{p1.x + t * d1.x, p1.y + t * d1.y};
    }
    return t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f;
}

bool SegmentHitsRect(const Rect& rect, Vec2 a, Vec2 b) {
    const double x0 = rect.x;
    const double x1 = rect.x + rect.width;
    const double y0 = rect.y;
    const double y1 = rect.y + rect.height;
    const auto inside = [&](Vec2 p) { return x0 < p.x && p.x < x1 && y0 < p.y && p.y < y1; };
    if (inside(a) && inside(b)) {
        return true;
    }
    const Vec2 c00{x0, y0};
    const Vec2 c10{x1, y0};
    const Vec2 c11{x1, y1};
    const Vec2 c01{x0, y1};
    return SegmentsIntersect(a, b, c00, c10, nullptr) ||
           SegmentsIntersect(a, b, c10, c11, nullptr) ||
           SegmentsIntersect(a, b, c11, c01, nullptr) || SegmentsIntersect(a, b, c01, c00, nullptr);
}

}  // namespace DragEdit
