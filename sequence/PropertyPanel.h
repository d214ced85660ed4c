#pragma once

#include <wx/panel.h>

// The docked pane holding an empty property grid: the place where item
// properties would be edited. It handles no events of its own.
class PropertyPanel : public wxPanel {
public:
    explicit PropertyPanel(wxWindow* parent);
};
