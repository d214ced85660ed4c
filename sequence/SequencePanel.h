#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/windowid.h>

#include "Commands.h"

class Performance;
class wxMenu;

// The docked tree of what the two sequence stores hold: keyframes and named
// sequences of the global store under "GLOBAL", of the open video's store
// under "MEDIA". A native tree (GtkTreeView), so a screen reader reads its
// items. The first ten global sequences carry their cue numbers 1..10 and
// the sequence playing (loaded last) is marked. From it the user loads,
// saves and deletes sequences, adds, renames and deletes the video's
// keyframes and jumps to one; each of these is a command of the command
// table, and so undoable. The stores are the performance's; the main
// window tells the panel when one opens or changes.
class SequencePanel : public wxPanel {
public:
    SequencePanel(wxWindow* parent, Performance& performance);

    // Lists store's keyframes and sequences under the given folders (after
    // emptying them); store null only empties them.
    void FillBranch(const wxDataViewItem& keyframeFolder, const wxDataViewItem& rangeFolder,
                    const wxDataViewItem& sequenceFolder, void* store);
    // Lists both stores again as they are now.
    void ShowStores();

    // The context menu for item (its entries, with their command ids
    // reserved on first use), or null when the item has none.
    std::unique_ptr<wxMenu> BuildItemMenu(const wxDataViewItem& item);

    // The name in the store of a keyframe or sequence item (its text may
    // carry a cue number and the playing mark); a folder's text otherwise.
    wxString NameOf(const wxDataViewItem& item) const;

    // The tree and its folders; the main window names the folders when it
    // calls FillBranch. The root is the control's own, unseen one.
    wxDataViewTreeCtrl* m_tree;
    wxDataViewItem m_root;
    wxDataViewItem m_global;
    wxDataViewItem m_media;
    wxDataViewItem m_globalKeyframes;
    wxDataViewItem m_globalRanges;
    wxDataViewItem m_globalSequences;
    wxDataViewItem m_mediaKeyframes;
    wxDataViewItem m_mediaRanges;
    wxDataViewItem m_mediaSequences;
    // The item whose menu was opened last; unset once its command ran.
    wxDataViewItem m_menuItem;
    wxWindowIDRef m_idAddKeyframe;
    wxWindowIDRef m_idSaveMedia;
    wxWindowIDRef m_idDeleteMedia;
    wxWindowIDRef m_idSaveGlobal;
    wxWindowIDRef m_idDeleteGlobal;
    wxWindowIDRef m_idRenameKeyframe;
    wxWindowIDRef m_idDeleteKeyframe;

private:
    void BuildContents();
    // A name asked of the user (default filled in), or false on Cancel.
    bool AskName(const wxString& message, const wxString& initial, wxString& name);
    // The keyframe's index in its store, or -1.
    int IndexOf(const wxDataViewItem& item) const;
    // Runs id with args as the command table takes them; a refusal is said
    // in the status bar.
    void Run(CommandId id, std::vector<RawArgument> args, const wxString& refusal);
    void Say(const wxString& text);

    void AddKeyframe();
    void SaveInto(bool media);
    void OnItemActivated(wxDataViewEvent& event);
    void OnItemMenu(wxDataViewEvent& event);
    void OnMenuCommand(wxCommandEvent& event);

    Performance& m_performance;

    wxDECLARE_EVENT_TABLE();
};
