#include "PositionSlider.h"

#include <algorithm>

#include <gtk/gtk.h>

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

// Thin enough to sit between the track and its minimum and maximum labels.
constexpr int kStripHeight = 5;

class RangeStrip : public wxWindow {
public:
    RangeStrip(wxWindow* parent, const PositionSlider& slider)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, parent->FromDIP(kStripHeight)),
                   wxBORDER_NONE, "rangeStrip"),
          m_slider(slider) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &RangeStrip::OnPaint, this);
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            Refresh(false);
            event.Skip();
        });
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const int start = m_slider.GetSelStart();
        const int end = m_slider.GetSelEnd();
        // Nothing marked yet (both ends at 0 on a fresh slider) draws nothing.
        if (start == 0 && end == 0) return;
        // The strip lies under the slider at its width: the same x.
        const int offset = m_slider.GetPosition().x - GetPosition().x;
        const int x0 = m_slider.XOfValue(start) + offset;
        const int x1 = m_slider.XOfValue(end) + offset;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        // A range of one frame is still a visible mark.
        dc.DrawRectangle(x0 - 1, 0, std::max(x1 - x0, 0) + 3, GetClientSize().y);
    }

    const PositionSlider& m_slider;
};

}  // namespace

PositionSlider::PositionSlider(wxWindow* parent, wxWindowID id)
    : wxSlider(parent, id, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
               wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS | wxSL_SELRANGE, wxDefaultValidator,
               "slider") {}

void PositionSlider::SetRange(int min, int max) {
    wxSlider::SetRange(min, max);
    if (m_strip) m_strip->Refresh(false);
}

void PositionSlider::SetSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    wxSlider::SetSelection(start, end);
    if (m_strip) m_strip->Refresh(false);
}

void PositionSlider::ClearSel() {
    m_selStart = m_selEnd = 0;
    wxSlider::ClearSel();
    if (m_strip) m_strip->Refresh(false);
}

wxWindow* PositionSlider::MakeRangeStrip(wxWindow* parent) {
    if (!m_strip) {
        m_strip = new RangeStrip(parent, *this);
        // The track moves with the slider's size.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            m_strip->Refresh(false);
            event.Skip();
        });
    }
    return m_strip;
}

int PositionSlider::XOfValue(int value) const {
    // The knob's centre travels over GTK's track, less half a knob at
    // either end.
    GtkRange* range = GTK_RANGE(m_scale);
    GdkRectangle track{};
    gtk_range_get_range_rect(range, &track);
    int knobStart = 0;
    int knobEnd = 0;
    gtk_range_get_slider_range(range, &knobStart, &knobEnd);
    const int knob = knobEnd - knobStart;
    int left = 0;
    int top = 0;
    // The scale sits inside the slider's box, beside its labels.
    gtk_widget_translate_coordinates(m_scale, m_widget, 0, 0, &left, &top);
    const int min = GetMin();
    const int max = GetMax();
    const double share =
        max > min ? static_cast<double>(std::clamp(value, min, max) - min) / (max - min) : 0.0;
    return left + track.x + knob / 2 + static_cast<int>(share * (track.width - knob) + 0.5);
}
