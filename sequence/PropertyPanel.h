#pragma once

#include <wx/panel.h>

class Performance;
class wxDataViewEvent;
class wxDataViewListCtrl;

// The docked pane listing the current sequence's segments, one row each:
// start and end phase, start and end position and the interpolation, typed
// in place. A typed value is the command of its column (Commands.h), taken
// at once and undoable; a value the command refuses changes nothing and the
// status bar says why. The row selected is highlighted on the canvas.
class PropertyPanel : public wxPanel {
public:
    PropertyPanel(wxWindow* parent, Performance& performance);

    // Lists the segments again (after an edit, a load, an undo); not while
    // a value is being typed, which would be lost.
    void ShowSequence();

    // The width that shows every column without scrolling (headers and
    // typical values such as "0.03125"), scroll bar and borders included:
    // the pane's width when docked.
    int ColumnsWidth() const;

    // Columns of m_list, in order.
    enum Column { kSegment, kStart, kEnd, kStartPos, kEndPos, kInterpolation, kColumns };
    // The list of segments (a native list a screen reader reads).
    wxDataViewListCtrl* m_list = nullptr;

    // Takes text typed into row, column as that column's command; false
    // (with the reason in the status bar) when it is refused.
    bool TakeTyped(int row, int column, const wxString& text);

private:
    void OnEditingDone(wxDataViewEvent& event);
    void OnSelectionChanged(wxDataViewEvent& event);
    void Say(const wxString& text);

    Performance& m_performance;
    bool m_editing = false;
};
