// Editing the sequence by dragging over the picture: the canvas's mouse
// handlers turn the pointer into the command table's "draw" strokes and
// "drawend", which the performance runs through DragEdit with its editing
// options, rewriting the global store's current sequence.
#include "Canvas.h"
#include "Commands.h"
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
    if (!othersHeld) RunCommand(CommandId::DrawEnd, m_performance);
    event.Skip();
}

void Canvas::OnMouseMove(wxMouseEvent& event) {
    // A release outside the window comes as a move without buttons.
    if (!AnyButtonDown(event)) RunCommand(CommandId::DrawEnd, m_performance);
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

    // A stroke of the command table's "draw", as a remote would send it.
    const DragEdit::Vec2 to = DragEdit::DragPoint(event.GetX(), event.GetY(), w, h);
    const int buttons =
        (event.LeftIsDown() ? kDrawLeft : 0) | (event.MiddleIsDown() ? kDrawMiddle : 0) |
        (event.RightIsDown() ? kDrawRight : 0) | (event.ShiftDown() ? kDrawShift : 0);
    using A = RawArgument;
    const std::vector<RawArgument> args = {A::Float(m_lastMouseX), A::Float(m_lastMouseY),
                                           A::Float(to.x), A::Float(to.y), A::Int(buttons)};
    Command command;
    // The strokes until every button is up are one step of the history.
    if (ParseArguments(SpecOf(CommandId::Draw), args, 0.0, command) == ParseResult::Accepted)
        RunCommand(command, m_performance);
    // Not erased: the paint handler redraws picture and diagram at once.
    Refresh(false);
}
