#pragma once

#include <wx/slider.h>

// The frame-position slider. GTK has no selection range on its slider (the
// toolkit's GTK port ignores SetSelection and reports no range), so this one
// keeps the range itself for "{" and "}".
class PositionSlider : public wxSlider {
public:
    PositionSlider(wxWindow* parent, wxWindowID id);

    void SetSelection(int start, int end) override;
    int GetSelStart() const override { return m_selStart; }
    int GetSelEnd() const override { return m_selEnd; }
    void ClearSel() override;

private:
    int m_selStart = 0;
    int m_selEnd = 0;
};
