#pragma once

#include <functional>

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

    // Told the value and the range whenever either changes, from the
    // program or from the user; told them at once when set.
    using Mirror = std::function<void(int value, int min, int max)>;
    void SetMirror(Mirror mirror);
    void SetValue(int value) override;
    void SetRange(int min, int max) override;

private:
    void Tell();

    Mirror m_mirror;
    int m_selStart = 0;
    int m_selEnd = 0;
};
