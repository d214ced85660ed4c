/*
 * Lists the segments of the global store's current sequence in an editable table and turns each
 * typed cell into a command on the Performance. ShowSequence carries the model into the list; an
 * edit goes the other way, from OnEditingDone through TakeTyped to RunCommand, and the control's
 * own change is vetoed so that the cells are filled from the model alone. m_editing, set when an
 * editor opens and cleared when it closes, keeps ShowSequence from refilling the list in between.
 * A row's number is the segment's index, both in the commands and in the highlight.
 */
#include "PropertyPanel.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "Commands.h"
#include "EditKeys.h"
#include "Performance.h"
#include "SequenceShapes.h"
#include "kestrine.h"

namespace {

constexpr int kPanelId = 10011;
constexpr int kGridId = 10014;

// At most six decimals, without trailing zeros: "0.25", "0.03125", "1".
wxString Decimal(double v) {
    // Zeros and then the point are cut from the right: 0.25 goes from "0.250000" to "0.25", and 1
    // from "1.000000" through "1." to "1". Once the point is gone the loop stops, so "10" keeps
    // its zero. The C form writes a point in every locale, which ToCDouble in TakeTyped reads
    // back.
    wxString text = wxString::FromCDouble(v, 6);
    while (text.Contains(".") && (text.EndsWith("0") || text.EndsWith("."))) text.RemoveLast();
    return text;
}

// The command each editable column's typed value is.
CommandId CommandOf(int column) {
    // The default is meant for kInterpolation. kSegment would land there too, but its column is
    // inert and opens no editor.
    switch (column) {
    case PropertyPanel::kStart: return CommandId::SegmentStart;
    case PropertyPanel::kEnd: return CommandId::SegmentEnd;
    case PropertyPanel::kStartPos: return CommandId::StartPos;
    case PropertyPanel::kEndPos: return CommandId::EndPos;
    default: return CommandId::Interpolation;
    }
}

}  // namespace

PropertyPanel::PropertyPanel(wxWindow* parent, Performance& performance)
    : wxPanel(parent, kPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER,
              "panel"),
      m_performance(performance) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_list = new wxDataViewListCtrl(this, kGridId, wxDefaultPosition, wxSize(100, 100),
                                    wxBORDER_SIMPLE | wxDV_ROW_LINES | wxDV_SINGLE);
    m_list->SetName("segmentList");
    // The columns must be appended in the order of PropertyPanel::Column, because cells are read
    // and written by those numbers.
    m_list->AppendTextColumn(_("Segment"), wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    for (const wxString& title : {_("Start"), _("End"), _("Start Pos"), _("End Pos")})
        m_list->AppendTextColumn(title, wxDATAVIEW_CELL_EDITABLE, wxCOL_WIDTH_AUTOSIZE);
    wxArrayString modes;
    for (int mode = TB_INTERP_NONE; mode <= TB_INTERP_HERMITE; ++mode)
        modes.Add(SequenceShapes::ModeName(mode));
    m_list->AppendColumn(new wxDataViewColumn(
        _("Interpolation"),
        new wxDataViewChoiceRenderer(modes, wxDATAVIEW_CELL_EDITABLE, wxALIGN_LEFT), kInterpolation,
        wxCOL_WIDTH_AUTOSIZE));
    m_list->SetToolTip(
        _("The current sequence's segments: type a phase or position 0..1, or "
          "choose an interpolation; Ctrl+Z takes it back"));
    sizer->Add(m_list, 1, wxEXPAND | wxALL, 5);
    // Skip() lets the event go on to other handlers; this one only notes that an editor is open.
    m_list->Bind(wxEVT_DATAVIEW_ITEM_START_EDITING, [this](wxDataViewEvent& event) {
        m_editing = true;
        event.Skip();
    });
    m_list->Bind(wxEVT_DATAVIEW_ITEM_EDITING_DONE, &PropertyPanel::OnEditingDone, this);
    m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &PropertyPanel::OnSelectionChanged, this);
    BindEditKeys(this, m_performance);
    GetSizer()->Fit(this);
}

int PropertyPanel::ColumnsWidth() const {
    // GTK pads each header and cell; the list's own border and the panel's
    // margins lie around them.
    const int padding = FromDIP(24);
    int width = 0;
    for (unsigned i = 0; i < m_list->GetColumnCount(); ++i) {
        int widest = m_list->GetTextExtent(m_list->GetColumn(i)->GetTitle()).x;
        // Each column is as wide as its title or its sample text, whichever is wider; for the
        // interpolation the samples are all the mode names.
        if (i == kInterpolation) {
            for (int mode = TB_INTERP_NONE; mode <= TB_INTERP_HERMITE; ++mode)
                widest = std::max(widest, m_list->GetTextExtent(SequenceShapes::ModeName(mode)).x);
        } else {
            widest = std::max(widest, m_list->GetTextExtent(i == kSegment ? "99" : "0.03125").x);
        }
        width += widest + padding;
    }
    // The 2 * 5 is the border of 5 that the sizer puts on the left and right of the list.
    return width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_list) + FromDIP(2 * 5 + 4);
}

void PropertyPanel::ShowSequence() {
    if (m_editing) return;
    const tbSequence* seq = tbGetCurrentSeqData(m_performance.GlobalStoreIfOpen());
    const std::vector<SequenceShapes::Segment> segments =
        seq ? SequenceShapes::Segments(*seq) : std::vector<SequenceShapes::Segment>{};
    // Read before the rows may be deleted, which loses the selection. It is set again at the end
    // if that row still exists: row 4 is dropped when only three segments remain.
    const int selected = m_list->GetSelectedRow();
    // Rows are rebuilt only when their number changes; otherwise the existing ones are updated in
    // place.
    if (static_cast<int>(m_list->GetItemCount()) != static_cast<int>(segments.size())) {
        m_list->DeleteAllItems();
        for (std::size_t i = 0; i < segments.size(); ++i)
            m_list->AppendItem(wxVector<wxVariant>(kColumns, wxVariant(wxString())));
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SequenceShapes::Segment& s = segments[i];
        const unsigned row = static_cast<unsigned>(i);
        // Writes only cells whose text differs, so a refresh without changes does not touch the
        // control.
        const auto set = [&](int column, const wxString& text) {
            if (m_list->GetTextValue(row, column) != text) m_list->SetTextValue(text, row, column);
        };
        set(kSegment, wxString::Format("%zu", i + 1));
        set(kStart, Decimal(s.startPhase));
        set(kEnd, Decimal(s.endPhase));
        set(kStartPos, Decimal(s.startPos));
        set(kEndPos, Decimal(s.endPos));
        // One name when both sides agree, otherwise the in and out modes joined by a slash.
        wxString mode = SequenceShapes::ModeName(s.interpIn);
        if (s.interpOut != s.interpIn)
            mode += wxString("/") + SequenceShapes::ModeName(s.interpOut);
        set(kInterpolation, mode);
    }
    if (selected >= 0 && selected < static_cast<int>(segments.size()))
        m_list->SelectRow(static_cast<unsigned>(selected));
}

bool PropertyPanel::TakeTyped(int row, int column, const wxString& typed) {
    const wxString text = typed.Strip(wxString::both);
    // Comparing text rather than numbers protects digits the cell does not show: a phase of 1/3
    // reads "0.333333", and leaving the editor unchanged must not send that rounded value back as
    // a new edit.
    if (row < static_cast<int>(m_list->GetItemCount()) &&
        text == m_list->GetTextValue(static_cast<unsigned>(row), column))
        return true;  // left as it was
    const CommandSpec& spec = SpecOf(CommandOf(column));
    double value = 0.0;
    bool number = text.ToCDouble(&value);
    // Only a mode's name counts here, in any letter case. A number typed into this column is
    // refused, although ToCDouble has just read it.
    if (column == kInterpolation) {
        number = false;
        for (int mode = TB_INTERP_NONE; mode <= TB_INTERP_HERMITE; ++mode)
            if (text.CmpNoCase(SequenceShapes::ModeName(mode)) == 0) {
                value = mode;
                number = true;
            }
    }
    Command command;
    // ParseArguments judges the row and the value, so no range is tested here. Text that is not a
    // number is refused before it gets that far.
    if (!number ||
        ParseArguments(spec,
                       std::vector<RawArgument>{RawArgument::Int(row), RawArgument::Float(value)},
                       0.0, command) != ParseResult::Accepted) {
        Say(wxString::Format(_("Not changed: \"%s\" is not %s"), text,
                             column == kInterpolation ? wxString(_("an interpolation"))
                                                      : wxString(_("a number from 0 to 1"))));
        return false;
    }
    // Clears the reason left by an earlier refusal.
    Say(wxEmptyString);
    RunCommand(command, m_performance);
    return true;
}

void PropertyPanel::OnEditingDone(wxDataViewEvent& event) {
    // Cleared before any return, for a cancelled edit too; otherwise ShowSequence would go on
    // returning early.
    m_editing = false;
    // The list shows what the model holds, never the typed text itself.
    event.Veto();
    const int row = m_list->ItemToRow(event.GetItem());
    if (event.IsEditCancelled() || row < 0) return;
    TakeTyped(row, event.GetColumn(), event.GetValue().GetString());
    // After the control has finished with its editor.
    CallAfter([this] { ShowSequence(); });
}

void PropertyPanel::OnSelectionChanged(wxDataViewEvent&) {
    // With no row selected this passes on -1.
    m_performance.HighlightSegment(m_list->GetSelectedRow());
}

// The text is dropped if the top window is no frame or has no status bar.
void PropertyPanel::Say(const wxString& text) {
    // The main window's status bar, also while the pane floats in a frame
    // of its own.
    if (auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame))
        if (frame->GetStatusBar()) frame->SetStatusText(text, 0);
}
