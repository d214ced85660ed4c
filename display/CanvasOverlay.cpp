// The sequence diagram drawn over the picture: phase runs left to right,
// clip position bottom to top.
#include "Canvas.h"
#include "Performance.h"
#include "kestrine.h"

namespace {

constexpr int kSteps = 32;
// 256 equal intervals need 257 points, so the strip reaches both phase 0 and phase 1.
constexpr int kCurvePoints = 257;

void SetGrey() { glColor4d(0.5, 0.5, 0.5, 1); }
void SetWhite() { glColor4d(1, 1, 1, 1); }

void Line(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINES);
    glVertex2d(x0, y0);
    glVertex2d(x1, y1);
    glEnd();
}

void DrawGrid() {
    SetGrey();
    glEnable(GL_LINE_STIPPLE);
    for (int k = 0; k <= 8; ++k) {
        const GLushort pattern = (k % 4 == 0) ? 0xAAAA : (k % 2 == 0) ? 0x3333 : 0x1111;
        glLineStipple(3, pattern);
        const double x = k / 8.0;
        Line(x, 0, x, 1);
    }
    glDisable(GL_LINE_STIPPLE);
}

// Horizontal lines at the store's keyframes; stippled for the media store.
void DrawKeyframes(void* store, bool stippled) {
    SetGrey();
    if (stippled) glEnable(GL_LINE_STIPPLE);
    const int count = tbGetKeyFrameCount(store);
    for (int i = 0; i < count; ++i) {
        double y = 0;
        if (stippled) glLineStipple(3, 0x3333);
        // A keyframe whose position can't be read is skipped, not drawn at 0.
        if (tbGetKeyFramePosition(store, i, &y)) Line(0, y, 1, y);
    }
    if (stippled) glDisable(GL_LINE_STIPPLE);
    SetWhite();
}

// highlighted: the segment (0 the first) being edited in the property
// panel, drawn in yellow; -1 none.
void DrawSegments(const tbSequence& seq, int highlighted) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    int segment = -1;
    for (int k = 0; k < kSteps; ++k) {
        const SequenceStep& step = seq.steps[k];
        if (step.active == 0) continue;
        // Counts active steps only, so highlighted is not a step index: with steps 0, 8 and 20
        // active, 1 lights the segment starting at step 8.
        const bool lit = ++segment == highlighted;
        // A segment lasts until the next active step starts; the last one has none after it and
        // runs to the end of step 31.
        double x1 = seq.steps[kSteps - 1].end;
        for (int j = k + 1; j < kSteps; ++j) {
            if (seq.steps[j].active != 0) {
                x1 = seq.steps[j].start;
                break;
            }
        }
        const double x0 = step.start;
        const double y0 = step.startPos;
        const double y1 = step.endPos;
        // Listed around the outline, from the baseline up to endPos on the right and startPos on
        // the left, so one order serves both the fill and the loop.
        const double corners[4][2] = {{x0, 0}, {x1, 0}, {x1, y1}, {x0, y0}};
        if (lit)
            glColor4d(1, 1, 0, 0.45);
        else
            glColor4d(0, 1, 1, 0.25);
        glBegin(GL_QUADS);
        for (const auto& c : corners) glVertex2d(c[0], c[1]);
        glEnd();
        if (lit)
            glColor4d(1, 1, 0, 1);
        else
            glColor4d(0, 1, 1, 1);
        glLineWidth(2);
        glBegin(GL_LINE_LOOP);
        for (const auto& c : corners) glVertex2d(c[0], c[1]);
        glEnd();
        glLineWidth(1);
    }
}

void DrawCurve(void* store) {
    // DrawSegments leaves blending on; the curve is drawn solid.
    glDisable(GL_BLEND);
    glColor3d(0, 1, 0);
    glLineWidth(2);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < kCurvePoints; ++i) {
        const double t = i / 256.0;
        // The last point repeats phase 0, where the sequence starts over.
        const double u = t >= 1 ? t - 1 : t;
        glVertex2d(t, tbGetCurrentPos(store, u));
    }
    glEnd();
    glLineWidth(1);
    SetWhite();
}

// While playing, the cursor is a band 0.01 wide that fades in from the left to full white at x;
// otherwise it is a plain line. The fade needs the blend function DrawSegments set.
void DrawPlayCursor(double x, bool playing) {
    glEnable(GL_BLEND);
    if (playing) {
        glShadeModel(GL_SMOOTH);
        glBegin(GL_QUADS);
        glColor4d(1, 1, 1, 0);
        glVertex2d(x - 0.01, 0);
        glColor4d(1, 1, 1, 1);
        glVertex2d(x, 0);
        glVertex2d(x, 1);
        glColor4d(1, 1, 1, 0);
        glVertex2d(x - 0.01, 1);
        glEnd();
    } else {
        Line(x, 0, x, 1);
    }
    SetWhite();
}

}  // namespace

// Layers go from back to front, and later ones rely on GL state that earlier ones leave, so keep
// the order. Nothing is drawn without a store and a current sequence.
void Canvas::DrawOverlay() {
    void* store = m_performance.GetGlobalStore();
    if (!store) return;
    const tbSequence* seq = tbGetCurrentSeqData(store);
    if (!seq) return;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    DrawGrid();
    DrawKeyframes(store, false);
    if (void* media = m_performance.GetMediaStore()) DrawKeyframes(media, true);
    DrawSegments(*seq, m_performance.HighlightedSegment());
    DrawCurve(store);
    DrawPlayCursor(m_performance.Clock().position, m_performance.IsPlaying());
}
