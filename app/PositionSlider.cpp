/*
 * Passes user moves and program changes alike through Tell to one mirror callback, and keeps the
 * selection in its own fields.
 */
#include "PositionSlider.h"

PositionSlider::PositionSlider(wxWindow* parent, wxWindowID id)
    : wxSlider(parent, id, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
               wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS | wxSL_SELRANGE, wxDefaultValidator,
               "slider") {
    Bind(wxEVT_SLIDER, [this](wxCommandEvent& event) {
        Tell();
        // Skipped so the parent's handlers still get the event, after the mirror has the new
        // value.
        event.Skip();
    });
}

void PositionSlider::SetMirror(Mirror mirror) {
    m_mirror = std::move(mirror);
    Tell();
}

void PositionSlider::Tell() {
    if (m_mirror) m_mirror(GetValue(), GetMin(), GetMax());
}

void PositionSlider::SetValue(int value) {
    wxSlider::SetValue(value);
    // Setting the value from code raises no slider event, so the mirror must be told here.
    Tell();
}

void PositionSlider::SetRange(int min, int max) {
    wxSlider::SetRange(min, max);
    Tell();
}

void PositionSlider::SetSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    wxSlider::SetSelection(start, end);
}

void PositionSlider::ClearSel() {
    // A cleared selection reads back the same as one from 0 to 0.
    m_selStart = m_selEnd = 0;
    wxSlider::ClearSel();
}
