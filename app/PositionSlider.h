#pragma once

#include <wx/slider.h>

// The frame-position slider. GTK has no selection range on its slider (the
// toolkit's GTK port ignores SetSelection and reports no range, and draws
// none), so this one keeps the range itself for "{" and "}" and draws it on
// a strip of its own (MakeRangeStrip), under the slider's track.
class PositionSlider : public wxSlider {
public:
    PositionSlider(wxWindow* parent, wxWindowID id);

    void SetSelection(int start, int end) override;
    int GetSelStart() const override { return m_selStart; }
    int GetSelEnd() const override { return m_selEnd; }
    void ClearSel() override;

    void SetRange(int min, int max) override;

    // The strip that shows the range, made once, as a child of parent, to
    // go right under the slider at the slider's width.
    wxWindow* MakeRangeStrip(wxWindow* parent);
    // Where the middle of the knob is at value, in the slider's own x.
    int XOfValue(int value) const;

private:
    wxWindow* m_strip = nullptr;
    int m_selStart = 0;
    int m_selEnd = 0;
};
