#include "PositionSlider.h"

PositionSlider::PositionSlider(wxWindow* parent, wxWindowID id)
    : wxSlider(parent, id, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
               wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS | wxSL_SELRANGE, wxDefaultValidator,
               "slider") {}

void PositionSlider::SetSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    wxSlider::SetSelection(start, end);
}

void PositionSlider::ClearSel() {
    m_selStart = m_selEnd = 0;
    wxSlider::ClearSel();
}
