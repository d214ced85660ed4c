/*
 * Shows the global and the media store as a tree of keyframes and sequences, and turns activated
 * items and menu choices into commands on the Performance. ShowStores refills both branches
 * through FillBranch; the folders themselves stay, so handlers tell what an item is by comparing
 * its parent with them. Labels may carry extra text, so each stored item also holds its plain name
 * and store index. BuildItemMenu remembers the clicked item in m_menuItem, and OnMenuCommand turns
 * it into a name and index before Run parses and carries out the command.
 */
#include "SequencePanel.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include "EditKeys.h"
#include "Performance.h"
#include "kestrine.h"

namespace {

constexpr int kPanelId = 10013;
constexpr int kTreeId = 10012;
// Leaves room for 49 characters, the limit that the refusal messages below quote.
constexpr int kNameLength = 50;  // wide characters, terminator included
constexpr int kCues = 10;        // keys 1..0 recall the first ten global sequences
// Wide enough for the folders and a name of some length with its number.
constexpr int kTreeWidth = 220;

// A keyframe's or sequence's item: its name and place in the store.
class StoredName : public wxClientData {
public:
    StoredName(wxString name, int index) : m_name(std::move(name)), m_index(index) {}
    wxString m_name;
    int m_index;
};

struct Listed {
    wxString name;
    int index;
};

// The names of a store's keyframes or sequences in the tree's order (by
// text), each with its place in the store.
std::vector<Listed> NamesOf(void* store, int count, bool (*getName)(void*, int, wchar_t*, int)) {
    // An entry whose name cannot be read is skipped, but the others keep their store index, which
    // therefore differs from their position in the result.
    std::vector<Listed> names;
    wchar_t name[kNameLength];
    for (int i = 0; i < count; ++i)
        if (getName(store, i, name, kNameLength)) names.push_back({wxString(name), i});
    // Names compare as text, so "10" comes before "9". The stable sort keeps equal names in store
    // order.
    std::stable_sort(names.begin(), names.end(),
                     [](const Listed& a, const Listed& b) { return a.name.compare(b.name) < 0; });
    return names;
}

// Copies the bytes, because the scoped buffer may merely point into text and must not outlive it.
std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

}  // namespace

SequencePanel::SequencePanel(wxWindow* parent, Performance& performance)
    : wxPanel(parent, kPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER,
              "panel"),
      m_tree(nullptr),
      m_performance(performance) {
    // Has to come before Fit(), which uses the sizer set in there.
    BuildContents();
    // These handlers are bound at run time and are searched before the static event table, so undo
    // and redo do not reach OnMenuCommand.
    BindEditKeys(this, m_performance);
    GetSizer()->Fit(this);
}

void SequencePanel::BuildContents() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_tree =
        new wxDataViewTreeCtrl(this, kTreeId, wxDefaultPosition, FromDIP(wxSize(kTreeWidth, 100)),
                               wxDV_NO_HEADER | wxDV_SINGLE, wxDefaultValidator);
    m_tree->SetName("treeCtrl");
    m_tree->SetToolTip(
        _("Enter or a double click loads a sequence or jumps to a keyframe; the "
          "context menu saves, deletes and renames (Ctrl+Z takes it back)"));
    sizer->Add(m_tree, 1, wxEXPAND | wxALL, 5);

    // An invalid item stands for the invisible root, so GLOBAL and MEDIA become top-level folders.
    m_root = wxDataViewItem();
    m_global = m_tree->AppendContainer(m_root, "GLOBAL");
    m_globalKeyframes = m_tree->AppendContainer(m_global, "Keyframe");
    m_globalRanges = m_tree->AppendContainer(m_global, "Range");
    m_globalSequences = m_tree->AppendContainer(m_global, "Sequence");
    m_media = m_tree->AppendContainer(m_root, "MEDIA");
    m_mediaKeyframes = m_tree->AppendContainer(m_media, "Keyframe");
    m_mediaRanges = m_tree->AppendContainer(m_media, "Range");
    m_mediaSequences = m_tree->AppendContainer(m_media, "Sequence");
    for (const wxDataViewItem& folder :
         {m_global, m_globalKeyframes, m_globalRanges, m_globalSequences, m_media, m_mediaKeyframes,
          m_mediaRanges, m_mediaSequences})
        m_tree->Expand(folder);

    m_tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &SequencePanel::OnItemActivated, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &SequencePanel::OnItemMenu, this);
}

// Commands need this plain name; the label can read "3  Intro  (playing)" for a sequence stored as
// "Intro". Folders carry no StoredName and give their label.
wxString SequencePanel::NameOf(const wxDataViewItem& item) const {
    if (auto* stored = dynamic_cast<StoredName*>(m_tree->GetItemData(item))) return stored->m_name;
    return m_tree->GetItemText(item);
}

// Gives -1 for an item without a StoredName, such as a folder; OnMenuCommand tests for that before
// it uses the index.
int SequencePanel::IndexOf(const wxDataViewItem& item) const {
    auto* stored = dynamic_cast<StoredName*>(m_tree->GetItemData(item));
    return stored ? stored->m_index : -1;
}

void SequencePanel::FillBranch(const wxDataViewItem& keyframeFolder,
                               const wxDataViewItem& rangeFolder,
                               const wxDataViewItem& sequenceFolder, void* store) {
    // A remembered menu item would dangle once its folder is emptied.
    if (m_menuItem.IsOk()) {
        const wxDataViewItem parent = m_tree->GetModel()->GetParent(m_menuItem);
        if (parent == keyframeFolder || parent == rangeFolder || parent == sequenceFolder)
            m_menuItem.Unset();
    }
    m_tree->DeleteChildren(keyframeFolder);
    m_tree->DeleteChildren(rangeFolder);
    m_tree->DeleteChildren(sequenceFolder);
    // A store that is not open leaves its three folders empty.
    if (!store) return;

    // The tree owns each StoredName and deletes it with its item, so DeleteChildren above frees
    // the old ones.
    for (const Listed& k : NamesOf(store, tbGetKeyFrameCount(store), tbGetKeyFrameName))
        m_tree->AppendItem(keyframeFolder, k.name, -1, new StoredName(k.name, k.index));
    const bool media = sequenceFolder == m_mediaSequences;
    for (const Listed& s : NamesOf(store, tbGetSequenceCount(store), tbGetSequenceName)) {
        wxString text = s.name;
        // The number comes from the store index, not from the row: index 0 shows "1" and index 9
        // shows "10", while later ones get none. As rows are sorted by name, the numbers can
        // appear out of order.
        if (!media && s.index < kCues) text = wxString::Format("%d  ", s.index + 1) + text;
        // Both the store and the name must match, so a sequence of the same name in the other
        // store is not marked.
        if (m_performance.LoadedFromMedia() == media &&
            s.name.ToStdWstring() == m_performance.LoadedName())
            text += _("  (playing)");
        m_tree->AppendItem(sequenceFolder, text, -1, new StoredName(s.name, s.index));
    }
    // Emptying a folder can leave it collapsed, so the two that were refilled are opened again. No
    // items are put into rangeFolder.
    m_tree->Expand(keyframeFolder);
    m_tree->Expand(sequenceFolder);
}

void SequencePanel::ShowStores() {
    FillBranch(m_globalKeyframes, m_globalRanges, m_globalSequences,
               m_performance.GlobalStoreIfOpen());
    FillBranch(m_mediaKeyframes, m_mediaRanges, m_mediaSequences, m_performance.MediaStoreIfOpen());
}

void SequencePanel::OnItemActivated(wxDataViewEvent& event) {
    const wxDataViewItem item = event.GetItem();
    if (!item.IsOk()) return;
    const wxDataViewItem parent = m_tree->GetModel()->GetParent(item);
    // Taken as a copy before the command runs, since that may refill the tree and delete the item.
    const std::string name = Utf8(NameOf(item));
    // Folders and global keyframes match no branch, so activating them does nothing. The empty
    // refusal text means that a rejected command just clears the status bar.
    if (parent == m_globalSequences)
        Run(CommandId::LoadGlobal, {RawArgument::String(name)}, {});
    else if (parent == m_mediaSequences)
        Run(CommandId::LoadMedia, {RawArgument::String(name)}, {});
    else if (parent == m_mediaKeyframes)
        Run(CommandId::Keyframe, {RawArgument::String(name)}, {});
}

// Returns null where no menu applies, such as on a range folder or a global keyframe. Folder menus
// leave m_menuItem as it was, since their commands do not use it.
std::unique_ptr<wxMenu> SequencePanel::BuildItemMenu(const wxDataViewItem& item) {
    if (!item.IsOk()) return nullptr;
    const wxDataViewItem parent = m_tree->GetModel()->GetParent(item);
    std::vector<std::pair<wxWindowIDRef*, wxString>> entries;
    if (item == m_globalSequences) {
        entries = {{&m_idSaveGlobal, _("Save Sequence...")}};
    } else if (item == m_mediaSequences) {
        entries = {{&m_idSaveMedia, _("Save Sequence...")}};
    } else if (item == m_mediaKeyframes) {
        entries = {{&m_idAddKeyframe, _("Add Current Keyframe...")}};
    } else if (parent == m_globalSequences) {
        entries = {{&m_idDeleteGlobal, _("Delete Sequence")}};
    } else if (parent == m_mediaSequences) {
        entries = {{&m_idDeleteMedia, _("Delete Sequence")}};
    } else if (parent == m_mediaKeyframes) {
        entries = {{&m_idRenameKeyframe, _("Rename Keyframe...")},
                   {&m_idDeleteKeyframe, _("Delete Keyframe")}};
    } else {
        return nullptr;
    }
    if (parent == m_globalSequences || parent == m_mediaSequences || parent == m_mediaKeyframes)
        m_menuItem = item;
    auto menu = std::make_unique<wxMenu>();
    for (auto& [id, label] : entries) {
        // Each id is made the first time its entry is shown and then reused. The reference keeps
        // it reserved for as long as the panel lives.
        if (id->GetValue() == wxID_NONE) *id = NewControlId();
        menu->Append(id->GetValue(), label, wxEmptyString);
    }
    return menu;
}

void SequencePanel::OnItemMenu(wxDataViewEvent& event) {
    // PopupMenu returns once the menu has closed, so the menu may be destroyed right after it.
    if (std::unique_ptr<wxMenu> menu = BuildItemMenu(event.GetItem())) PopupMenu(menu.get());
}

// On cancel name keeps its old value. An empty field confirmed with OK still returns true, so
// callers or the command's parser deal with empty names.
bool SequencePanel::AskName(const wxString& message, const wxString& initial, wxString& name) {
    wxTextEntryDialog dialog(this, message, "Input Text", initial, wxOK | wxCANCEL | wxCENTRE,
                             wxDefaultPosition);
    if (dialog.ShowModal() != wxID_OK) return false;
    name = dialog.GetValue();
    return true;
}

void SequencePanel::Say(const wxString& text) {
    // The main window's status bar, also while the pane floats in a frame
    // of its own.
    if (auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame))
        if (frame->GetStatusBar()) frame->SetStatusText(text, 0);
}

// The check of names and indices is left to ParseArguments; when it refuses, nothing is run and
// the status bar shows refusal.
void SequencePanel::Run(CommandId id, std::vector<RawArgument> args, const wxString& refusal) {
    Command command;
    if (ParseArguments(SpecOf(id), args, 0.0, command) != ParseResult::Accepted) {
        Say(refusal);
        return;
    }
    RunCommand(command, m_performance);
}

void SequencePanel::OnMenuCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    // Ids whose menu entry has not been shown yet are still wxID_NONE, so such an event would
    // match the first of them below.
    if (id == wxID_NONE) {
        event.Skip();
        return;
    }
    // The item's name and place, taken before the command lists the tree
    // again.
    const wxDataViewItem item = m_menuItem;
    const std::string name = item.IsOk() ? Utf8(NameOf(item)) : std::string();
    const int index = item.IsOk() ? IndexOf(item) : -1;
    const wxString badName = _("Not done: a name is 1..49 characters");
    if (id == m_idAddKeyframe.GetValue()) {
        AddKeyframe();
    } else if (id == m_idSaveGlobal.GetValue()) {
        SaveInto(false);
    } else if (id == m_idSaveMedia.GetValue()) {
        SaveInto(true);
    } else if (id == m_idDeleteGlobal.GetValue() || id == m_idDeleteMedia.GetValue()) {
        // Forgotten before the command deletes the item. The local name is enough to go on with.
        m_menuItem.Unset();
        if (item.IsOk())
            Run(id == m_idDeleteGlobal.GetValue() ? CommandId::DeleteGlobal
                                                  : CommandId::DeleteMedia,
                {RawArgument::String(name)}, badName);
    } else if (id == m_idRenameKeyframe.GetValue()) {
        m_menuItem.Unset();
        wxString renamed;
        // The dialog handles events while it is open and the tree may be refilled meanwhile, so
        // only the copied name and index are used, not the item. A negative index means there was
        // no stored item to rename.
        if (index >= 0 && AskName(_("Enter keyframe name"), wxString::FromUTF8(name), renamed))
            Run(CommandId::RenameKeyframe,
                {RawArgument::Int(index), RawArgument::String(Utf8(renamed))}, badName);
    } else if (id == m_idDeleteKeyframe.GetValue()) {
        m_menuItem.Unset();
        // Keyframes are deleted by store index, sequences by name.
        if (index >= 0) Run(CommandId::DeleteKeyframe, {RawArgument::Int(index)}, badName);
    } else {
        event.Skip();  // not one of ours: the window's menus come this way too
    }
}

void SequencePanel::AddKeyframe() {
    // A media store is only handed out while a video is open.
    if (!m_performance.GetMediaStore()) return;
    // A negative frame is offered as "0".
    const wxString frame = wxString::Format("%d", std::max(m_performance.Frame(), 0));
    wxString name;
    if (!AskName(_("Enter keyframe name"), frame, name)) return;
    // An emptied field takes the frame's number, as offered.
    if (name.Strip(wxString::both).empty()) name = frame;
    // Only a blank field is replaced; any other name goes to the parser with its surrounding
    // spaces.
    Run(CommandId::AddKeyframe, {RawArgument::String(Utf8(name))},
        _("No keyframe added: a name is 1..49 characters"));
}

void SequencePanel::SaveInto(bool media) {
    // Checked before the dialog, so no name is asked for when there is no media store to save
    // into. A blank name is not replaced here, unlike in AddKeyframe.
    if (media && !m_performance.GetMediaStore()) return;
    wxString name;
    if (!AskName(_("Enter sequence name"), wxEmptyString, name)) return;
    Run(media ? CommandId::SaveMedia : CommandId::SaveGlobal, {RawArgument::String(Utf8(name))},
        _("Not saved: a name is 1..49 characters"));
}

// Takes every menu id because the panel's own are made at run time and cannot be named in a static
// table; OnMenuCommand sorts them out and skips the rest.
wxBEGIN_EVENT_TABLE(SequencePanel, wxPanel)
    EVT_MENU(wxID_ANY, SequencePanel::OnMenuCommand)
wxEND_EVENT_TABLE()
