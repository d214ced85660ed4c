#pragma once
// Names and labels for assistive technology. The window's labels are
// separate static texts beside their controls, so a screen reader cannot
// tell which label belongs to which control unless it is told: each control
// gets its label as its accessible name, and the two are tied to each other
// (labelled-by / label-for), as a label made for the control would be.
//
// On GTK this goes through ATK, which the toolkit's own name property does
// not reach.

#include <wx/string.h>

class wxWindow;

namespace accessibility {

// label's text (without a trailing colon) becomes control's accessible
// name, and label is tied to control as its label.
void TieLabel(wxWindow* label, wxWindow* control);
// Gives a control that has no visible label an accessible name.
void SetName(wxWindow* control, const wxString& name);
// What control does, as its tooltip and as the accessible description a
// screen reader reads after its name.
void Describe(wxWindow* control, const wxString& text);

// What assistive technology reads: the accessible name of window, and
// whether its labelled-by relation names label (for the tests).
wxString Name(wxWindow* window);
wxString Description(wxWindow* window);
bool IsLabelledBy(wxWindow* control, wxWindow* label);

}  // namespace accessibility
