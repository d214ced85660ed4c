// Editing the sequence by dragging over the picture: the canvas's mouse
// handlers read the pointer and the performance's editing options and hand
// them to DragEdit, which rewrites the global store's current sequence.
#include "Canvas.h"
#include "DragEdit.h"
#include "Performance.h"
#include "kestrine.h"
#include "movira.h"

namespace {

bool AnyButtonDown(const wxMouseEvent& event) {
    return event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown();
}

}  // namespace

void Canvas::OnMouseUp(wxMouseEvent& event) {
    // The drag ends with its last button (whether the event counts the one
    // being released as still down or not).
    const bool othersHeld = (!event.LeftUp() && event.LeftIsDown()) ||
                            (!event.MiddleUp() && event.MiddleIsDown()) ||
                            (!event.RightUp() && event.RightIsDown());
    if (!othersHeld) m_performance.EndDrawing();
    event.Skip();
}

void Canvas::OnMouseMove(wxMouseEvent& event) {
    // A release outside the window comes as a move without buttons.
    if (!AnyButtonDown(event)) m_performance.EndDrawing();
    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    const DragEdit::Vec2 point = DragEdit::HandlerPoint(event.GetX(), event.GetY(), w, h);
    if (AnyButtonDown(event)) EditFromDrag(event);
    m_lastMouseX = point.x;
    m_lastMouseY = point.y;
    event.Skip();
}

void Canvas::OnMouseEnter(wxMouseEvent& event) {
    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    const DragEdit::Vec2 point = DragEdit::HandlerPoint(event.GetX(), event.GetY(), w, h);
    // Entering with a button held edits at the entry point alone.
    m_lastMouseX = point.x;
    m_lastMouseY = point.y;
    if (AnyButtonDown(event)) EditFromDrag(event);
    event.Skip();
}

void Canvas::EditFromDrag(wxMouseEvent& event) {
    void* store = m_performance.GetGlobalStore();
    if (!store) return;
    tbSequence* seq = tbGetCurrentSeqData(store);
    if (!seq) return;

    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    // A canvas squeezed to a single row or column has no diagram to draw
    // on: its previous point is pinned to 0, so any pointer position would
    // make a path across every step.
    if (w < 2 || h < 2) return;

    DragEdit::DragOptions options;
    const EditOptions& editing = m_performance.Options();
    options.setY = editing.setY;
    options.interpolation = editing.interpolation;
    options.lengthSelection = editing.lengthSelection;
    options.setLength = editing.setLength;
    options.loop = editing.loop;
    options.random = editing.random;
    options.left = event.LeftIsDown();
    options.middle = event.MiddleIsDown();
    options.right = event.RightIsDown();
    options.shift = event.ShiftDown();
    void* video = m_performance.GetVideoHandle();
    options.snapFrameCount = video ? qlGetFrameCount(video) : 0;

    // The strokes until every button is up are one step of the history.
    m_performance.DrawStroke(DragEdit::Vec2{m_lastMouseX, m_lastMouseY},
                             DragEdit::DragPoint(event.GetX(), event.GetY(), w, h), options);
    // Not erased: the paint handler redraws picture and diagram at once.
    Refresh(false);
}
