#pragma once
// Names and labels for assistive technology. The window's labels are
// separate static texts beside their controls, so a screen reader cannot
// tell which label belongs to which control unless it is told: each control
// gets its label as its accessible name, and the two are tied to each other
// (labelled-by / label-for), as a label made for the control would be.
//
// On GTK this goes through ATK, which the toolkit's own name property does
// not reach. The GTK and ATK entry points are looked up in the running
// process (the toolkit has loaded them), so no extra build dependency comes
// in; where they are missing the calls do nothing. One window-manager
// request that the toolkit's own calls cannot make lives here too.

#include <wx/string.h>

class wxWindow;

namespace accessibility {

// label's text (without a trailing colon) becomes control's accessible
// name, and label is tied to control as its label.
void TieLabel(wxWindow* label, wxWindow* control);
// Gives a control that has no visible label an accessible name.
void SetName(wxWindow* control, const wxString& name);

// Asks the window manager to put a shown top-level window at (x, y) (its
// frame's top left), whatever the toolkit believes its position to be.
void MoveTopLevel(wxWindow* window, int x, int y);

// What assistive technology reads: the accessible name of window, and
// whether its labelled-by relation names label (for the tests).
wxString Name(wxWindow* window);
bool IsLabelledBy(wxWindow* control, wxWindow* label);

}  // namespace accessibility
