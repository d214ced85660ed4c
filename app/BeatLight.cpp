/*
 * Turns a clip time into one of three states and fills the client area with that state's colour.
 * Follow picks the state and asks for a repaint; OnPaint only reads m_state.
 */
#include "BeatLight.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>

BeatLight::BeatLight(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE, "beatlight") {
    // wxAutoBufferedPaintDC needs this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(20, 20));
    Bind(wxEVT_PAINT, &BeatLight::OnPaint, this);
}

void BeatLight::Follow(double clipTime, double beatPeriod, double beatOrigin, int beatCount) {
    State state = State::Dark;
    if (beatPeriod > 0.0 && std::isfinite(clipTime)) {
        const double beats = (clipTime - beatOrigin) / beatPeriod;
        const double beat = std::floor(beats);
        if (beats - beat < kLitFraction) {
            const double count = std::max(beatCount, 1);
            // fmod keeps the sign of beat, so count is added and the remainder taken again: in
            // bars of 4, beat -3 gives 1 (Beat) and beat -4 gives 0 (Bar).
            state =
                std::fmod(std::fmod(beat, count) + count, count) == 0.0 ? State::Bar : State::Beat;
        }
    }
    if (state == m_state) return;
    m_state = state;
    Refresh(false);
}

void BeatLight::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxColour colour = m_state == State::Bar    ? Bar()
                            : m_state == State::Beat ? Beat()
                                                     : Dark();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(GetClientRect());
}
