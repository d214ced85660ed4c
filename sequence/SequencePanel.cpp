#include "SequencePanel.h"

#include <algorithm>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/treectrl.h>

#include "KeyframePosition.h"
#include "Performance.h"
#include "kestrine.h"
#include "movira.h"

namespace {

constexpr int kPanelId = 10013;
constexpr int kTreeId = 10012;
constexpr int kNameLength = 50;  // wide characters, terminator included

void SortAndExpand(wxTreeCtrl* tree, const wxTreeItemId& folder) {
    tree->SortChildren(folder);
    tree->Expand(folder);
}

// Lists `count` names of a store (its keyframes or its sequences) in folder.
void AppendNames(wxTreeCtrl* tree, const wxTreeItemId& folder, void* store, int count,
                 bool (*getName)(void*, int, wchar_t*, int)) {
    wchar_t name[kNameLength];
    for (int i = 0; i < count; ++i)
        if (getName(store, i, name, kNameLength)) tree->AppendItem(folder, wxString(name));
    SortAndExpand(tree, folder);
}

}  // namespace

SequencePanel::SequencePanel(wxWindow* parent, Performance& performance)
    : wxPanel(parent, kPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER,
              "panel"),
      m_tree(nullptr),
      m_performance(performance) {
    BuildContents();
    GetSizer()->Fit(this);
}

void SequencePanel::BuildContents() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_tree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxSize(100, 100),
                            wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT, wxDefaultValidator, "treeCtrl");
    sizer->Add(m_tree, 1, wxEXPAND | wxALL, 5);

    m_root = m_tree->AddRoot("Root");
    m_global = m_tree->AppendItem(m_root, "GLOBAL");
    m_globalKeyframes = m_tree->AppendItem(m_global, "Keyframe");
    m_globalRanges = m_tree->AppendItem(m_global, "Range");
    m_globalSequences = m_tree->AppendItem(m_global, "Sequence");
    m_media = m_tree->AppendItem(m_root, "MEDIA");
    m_mediaKeyframes = m_tree->AppendItem(m_media, "Keyframe");
    m_mediaRanges = m_tree->AppendItem(m_media, "Range");
    m_mediaSequences = m_tree->AppendItem(m_media, "Sequence");
    m_tree->ExpandAll();
}

void SequencePanel::FillBranch(const wxTreeItemId& keyframeFolder, const wxTreeItemId& rangeFolder,
                               const wxTreeItemId& sequenceFolder, void* store) {
    // A remembered menu item would dangle once its folder is emptied.
    if (m_menuItem.IsOk()) {
        const wxTreeItemId parent = m_tree->GetItemParent(m_menuItem);
        if (parent == keyframeFolder || parent == rangeFolder || parent == sequenceFolder)
            m_menuItem.Unset();
    }
    m_tree->DeleteChildren(keyframeFolder);
    m_tree->DeleteChildren(rangeFolder);
    m_tree->DeleteChildren(sequenceFolder);
    if (!store) return;

    AppendNames(m_tree, keyframeFolder, store, tbGetKeyFrameCount(store), tbGetKeyFrameName);
    AppendNames(m_tree, sequenceFolder, store, tbGetSequenceCount(store), tbGetSequenceName);
}

bool SequencePanel::HasChild(const wxTreeItemId& folder, const wxString& text) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(folder, cookie); child.IsOk();
         child = m_tree->GetNextChild(folder, cookie))
        if (m_tree->GetItemText(child) == text) return true;
    return false;
}

void SequencePanel::OnItemActivated(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) return;
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    const wxString text = m_tree->GetItemText(item);

    if (parent == m_globalSequences) {
        void* global = m_performance.GetGlobalStore();
        if (global && tbLoadSequence(global, text.wc_str())) RepaintCanvas();
    } else if (parent == m_mediaSequences) {
        void* global = m_performance.GetGlobalStore();
        void* media = m_performance.GetMediaStore();
        if (!global || !media) return;
        tbSequence* globalSeq = tbGetCurrentSeqData(global);
        tbSequence* mediaSeq = tbGetCurrentSeqData(media);
        if (!globalSeq || !mediaSeq) return;
        tbLoadSequence(media, text.wc_str());
        // Playback follows the global store's current sequence.
        CopySequence(globalSeq, mediaSeq);
        RepaintCanvas();
    } else if (parent == m_mediaKeyframes) {
        m_performance.JumpToKeyframe(text.ToStdWstring());
    }
}

std::unique_ptr<wxMenu> SequencePanel::BuildItemMenu(const wxTreeItemId& item) {
    if (!item.IsOk()) return nullptr;
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    wxWindowIDRef* id = nullptr;
    wxString label;
    if (item == m_globalSequences) {
        id = &m_idSaveGlobal;
        label = "Save Sequence...";
    } else if (item == m_mediaSequences) {
        id = &m_idSaveMedia;
        label = "Save Sequence...";
    } else if (item == m_mediaKeyframes) {
        id = &m_idAddKeyframe;
        label = "Add Current Keyframe...";
    } else if (parent == m_globalSequences) {
        id = &m_idDeleteGlobal;
        label = "Delete Sequence...";
        m_menuItem = item;
    } else if (parent == m_mediaSequences) {
        id = &m_idDeleteMedia;
        label = "Delete Sequence...";
        m_menuItem = item;
    } else {
        return nullptr;
    }
    if (id->GetValue() == wxID_NONE) *id = NewControlId();
    auto menu = std::make_unique<wxMenu>();
    menu->Append(id->GetValue(), label, wxEmptyString);
    return menu;
}

void SequencePanel::OnItemMenu(wxTreeEvent& event) {
    if (std::unique_ptr<wxMenu> menu = BuildItemMenu(event.GetItem())) PopupMenu(menu.get());
}

bool SequencePanel::AskSequenceName(wxString& name) {
    wxTextEntryDialog dialog(this, "Enter sequence name", "Input Text", wxEmptyString,
                             wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    if (dialog.ShowModal() != wxID_OK) return false;
    name = dialog.GetValue();
    return true;
}

void SequencePanel::OnMenuCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wxID_NONE) {
        event.Skip();
        return;
    }
    if (id == m_idAddKeyframe.GetValue())
        AddKeyframe();
    else if (id == m_idSaveGlobal.GetValue())
        SaveGlobal();
    else if (id == m_idSaveMedia.GetValue())
        SaveMedia();
    else if (id == m_idDeleteGlobal.GetValue())
        DeleteSequence(m_performance.GetGlobalStore());
    else if (id == m_idDeleteMedia.GetValue())
        DeleteSequence(m_performance.GetMediaStore());
    else
        event.Skip();  // not one of ours: the window's menus come this way too
}

void SequencePanel::AddKeyframe() {
    void* media = m_performance.GetMediaStore();
    if (!media || !tbGetCurrentSeqData(media)) return;
    // A media store is only handed out while a video is open.
    const int frame = m_performance.Frame();
    const wxString name = wxString::Format("%d", frame);
    const double position = KeyframePosition(static_cast<uint32_t>(std::max(frame, 0)),
                                             qlGetFrameCount(m_performance.GetVideoHandle()));
    if (tbAddKeyFrame(media, name.wc_str(), position)) {
        WriteStore(media);
        m_tree->AppendItem(m_mediaKeyframes, name);
        SortAndExpand(m_tree, m_mediaKeyframes);
        ShowUnderBoth(media);
        RepaintCanvas();  // the new keyframe's line
    }
}

void SequencePanel::SaveGlobal() {
    wxString name;
    if (!AskSequenceName(name)) return;
    SaveInto(m_performance.GetGlobalStore(), m_globalSequences, name);
}

void SequencePanel::SaveMedia() {
    if (!m_performance.GetMediaStore()) return;
    wxString name;
    if (!AskSequenceName(name)) return;
    // The dialog's event loop may have run the clock; fetch both again.
    void* media = m_performance.GetMediaStore();
    void* global = m_performance.GetGlobalStore();
    if (!media || !global) return;
    tbSequence* mediaSeq = tbGetCurrentSeqData(media);
    const tbSequence* globalSeq = tbGetCurrentSeqData(global);
    if (!mediaSeq || !globalSeq) return;
    CopySequence(mediaSeq, globalSeq);
    SaveInto(media, m_mediaSequences, name);
}

void SequencePanel::SaveInto(void* store, const wxTreeItemId& folder, const wxString& name) {
    if (store && tbSaveSequence(store, name.wc_str())) {
        WriteStore(store);
        if (!HasChild(folder, name)) m_tree->AppendItem(folder, name);
    }
    SortAndExpand(m_tree, folder);
    ShowUnderBoth(store);
}

void SequencePanel::DeleteSequence(void* store) {
    const bool deleted = store && m_menuItem.IsOk() &&
                         tbDeleteSequence(store, m_tree->GetItemText(m_menuItem).wc_str());
    if (deleted) {
        WriteStore(store);
        m_tree->Delete(m_menuItem);
    }
    m_menuItem.Unset();
    if (deleted) ShowUnderBoth(store);
}

void SequencePanel::ShowUnderBoth(void* store) {
    // The video's store is the global store's file (a clip GLOBAL.mp4 in
    // the current folder): one store, listed under both branches alike.
    if (!store || store != m_performance.GlobalStoreIfOpen() ||
        store != m_performance.MediaStoreIfOpen())
        return;
    FillBranch(m_globalKeyframes, m_globalRanges, m_globalSequences, store);
    FillBranch(m_mediaKeyframes, m_mediaRanges, m_mediaSequences, store);
}

void SequencePanel::WriteStore(void* store) {
    if (tbSave(store)) return;
    // The change stays in the store and is written again with the next one
    // (or when the store is closed); the user must know it is not on disk.
    wxLogStatus(wxDynamicCast(wxGetTopLevelParent(this), wxFrame),
                "Could not write the sequence store to disk");
}

void SequencePanel::RepaintCanvas() {
    // The model's listener (the window) redraws the canvas.
    m_performance.SequenceChanged();
}

// The event table stays as written: one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(SequencePanel, wxPanel)
    EVT_TREE_ITEM_ACTIVATED(kTreeId, SequencePanel::OnItemActivated)
    EVT_TREE_ITEM_MENU(kTreeId, SequencePanel::OnItemMenu)
    EVT_MENU(wxID_ANY, SequencePanel::OnMenuCommand)
wxEND_EVENT_TABLE()
