#pragma once
// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in a side pane: its own keys for the undo
// and redo commands, so they work while the pane floats in a frame of its
// own, where the main window's menu keys do not reach.

#include <wx/accel.h>
#include <wx/window.h>

#include "Commands.h"

inline void BindEditKeys(wxWindow* pane, PerformanceActions& actions) {
    const int undo = wxWindow::NewControlId();
    const int redo = wxWindow::NewControlId();
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'Z', undo},
                                 {wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', redo},
                                 {wxACCEL_CTRL, 'Y', redo}};
    pane->SetAcceleratorTable(wxAcceleratorTable(3, keys));
    pane->Bind(
        wxEVT_MENU, [&actions](wxCommandEvent&) { RunCommand(CommandId::Undo, actions); }, undo);
    pane->Bind(
        wxEVT_MENU, [&actions](wxCommandEvent&) { RunCommand(CommandId::Redo, actions); }, redo);
}
