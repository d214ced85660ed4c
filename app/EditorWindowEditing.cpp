// The window's Edit menu: Undo and Redo of the model's history and the
// shapes, each entry a command of the command table; and the model's edits
// shown in the tree, the property panel and the status bar.
#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/numdlg.h>

#include "Commands.h"
#include "EditorWindow.h"
#include "WindowIds.h"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

using namespace window_ids;

namespace {

// The label is kept untranslated, since the table is static; BuildEditMenu translates it when it
// appends the entry.
struct ShapeEntry {
    int id;
    const char* label;
    CommandId command;
};

// The order here is the order in the Shape submenu. An entry's id must also lie between ID_UNDO
// and ID_SHAPE_LINEAR, or its event never reaches OnEditCommand.
const ShapeEntry kShapes[] = {
    {ID_SHAPE_RAMP_UP, "Ramp &Up", CommandId::RampUp},
    {ID_SHAPE_RAMP_DOWN, "Ramp &Down", CommandId::RampDown},
    {ID_SHAPE_PING_PONG, "&Ping-Pong", CommandId::PingPong},
    {ID_SHAPE_HOLD, "&Hold", CommandId::Hold},
    {ID_SHAPE_STEPS, "&Steps...", CommandId::Steps},
    {ID_SHAPE_RANDOM, "&Random", CommandId::Random},
    {ID_SHAPE_LINEAR, "Reset to &Linear", CommandId::Linear},
};

}  // namespace

// The menu bar owns the menu once it is appended, and the submenu goes with it; m_editMenu only
// points at it.
void EditorWindow::BuildEditMenu(wxMenuBar* menuBar) {
    m_editMenu = new wxMenu;
    m_editMenu->Append(ID_UNDO, _("&Undo\tCtrl+Z"));
    m_editMenu->Append(ID_REDO, _("&Redo\tCtrl+Shift+Z"));
    m_editMenu->AppendSeparator();
    auto* shapes = new wxMenu;
    for (const ShapeEntry& shape : kShapes) shapes->Append(shape.id, wxGetTranslation(shape.label));
    m_editMenu->AppendSubMenu(shapes, _("S&hape"));
    menuBar->Append(m_editMenu, _("&Edit"));
    // Redo's other key, as many programs have it.
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'Y', ID_REDO}};
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    // One binding covers the whole id range, so it relies on the numeric order of the ids, with
    // ID_SHAPE_LINEAR the highest.
    Bind(wxEVT_MENU, &EditorWindow::OnEditCommand, this, ID_UNDO, ID_SHAPE_LINEAR);
    Bind(wxEVT_UPDATE_UI, &EditorWindow::OnUpdateUndoRedo, this, ID_UNDO, ID_REDO);
}

void EditorWindow::OnEditCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == ID_UNDO) return RunCommand(CommandId::Undo, m_perf);
    if (id == ID_REDO) return RunCommand(CommandId::Redo, m_perf);
    for (const ShapeEntry& shape : kShapes) {
        if (shape.id != id) continue;
        if (shape.command != CommandId::Steps) return RunCommand(shape.command, m_perf);
        // The dialog starts at 4 and accepts 1 to 32; cancelling gives -1, which the test below
        // catches.
        const long count = wxGetNumberFromUser(_("Segments of the stair:"), _("Steps:"), _("Steps"),
                                               4, 1, 32, this);
        if (count < 1) return;  // cancelled
        Command command;
        // The count passes through the command's own argument check, and a refused one runs
        // nothing.
        if (ParseArguments(SpecOf(CommandId::Steps),
                           std::vector<RawArgument>{RawArgument::Int(static_cast<int>(count))}, 0.0,
                           command) == ParseResult::Accepted)
            RunCommand(command, m_perf);
        return;
    }
}

// Any id but ID_UNDO is treated as Redo, so the bound range must hold just these two.
void EditorWindow::OnUpdateUndoRedo(wxUpdateUIEvent& event) {
    const UndoHistory& history = m_perf.History();
    const bool undo = event.GetId() == ID_UNDO;
    // A drag being drawn is undone as a whole as soon as it ends.
    const bool can = undo ? history.CanUndo() || m_perf.IsDrawing() : history.CanRedo();
    const std::string what = undo ? history.UndoLabel() : history.RedoLabel();
    event.Enable(can);
    wxString label = undo ? _("&Undo") : _("&Redo");
    if (!what.empty()) label += " " + wxString::FromUTF8(what);
    // SetText replaces the whole label, so the shortcut after the tab is added again: an undo
    // label "Hold" gives "&Undo Hold\tCtrl+Z".
    event.SetText(label + (undo ? "\tCtrl+Z" : "\tCtrl+Shift+Z"));
}

void EditorWindow::StoresEdited() {
    if (m_sequencePanel) m_sequencePanel->ShowStores();
    if (m_propertyPanel) m_propertyPanel->ShowSequence();
}

// Field 0 also carries the messages about opening clips, so whichever comes last replaces the
// other.
void EditorWindow::EditMessage(const std::string& text) {
    SetStatusText(wxString::FromUTF8(text), 0);
}
