#pragma once
// The beat indicator of the bottom row: a small square lit for the first
// fifth of every beat, in another colour on the bar's first beat. Drawn by
// itself, so it shows the same whatever the theme.

#include <wx/window.h>

class BeatLight : public wxWindow {
public:
    static constexpr double kLitFraction = 0.2;
    // The colours, for the tests that read the screen back.
    static wxColour Dark() { return wxColour(40, 40, 40); }
    static wxColour Beat() { return wxColour(0, 200, 0); }
    static wxColour Bar() { return wxColour(255, 120, 0); }

    BeatLight(wxWindow* parent, wxWindowID id);
    // The beat at clipTime (seconds) with that period (0: no beat, dark)
    // and beat 0; bars of beatCount beats. Repaints on a change only.
    void Follow(double clipTime, double beatPeriod, double beatOrigin, int beatCount);

private:
    enum class State { Dark, Beat, Bar };
    void OnPaint(wxPaintEvent& event);
    State m_state = State::Dark;
};
