#pragma once

#include <memory>

#include <wx/panel.h>
#include <wx/treebase.h>
#include <wx/windowid.h>

class Performance;
class wxMenu;
class wxTreeCtrl;
class wxTreeEvent;

// The docked tree of what the two sequence stores hold: keyframes and named
// sequences of the global store under "GLOBAL", of the open video's store
// under "MEDIA". From it the user loads, saves and deletes sequences, adds
// the current frame as a keyframe and jumps to a keyframe. The stores are
// the performance's; the main window tells the panel when one opens or
// changes.
class SequencePanel : public wxPanel {
public:
    SequencePanel(wxWindow* parent, Performance& performance);

    // Lists store's keyframes and sequences under the given folders (after
    // emptying them); store null only empties them.
    void FillBranch(const wxTreeItemId& keyframeFolder, const wxTreeItemId& rangeFolder,
                    const wxTreeItemId& sequenceFolder, void* store);

    // The context menu for item (its one entry, with its command id
    // reserved on first use), or null when the item has none.
    std::unique_ptr<wxMenu> BuildItemMenu(const wxTreeItemId& item);

    // The tree and its folders; the main window names the folders when it
    // calls FillBranch.
    wxTreeCtrl* m_tree;
    wxTreeItemId m_root;
    wxTreeItemId m_global;
    wxTreeItemId m_media;
    wxTreeItemId m_globalKeyframes;
    wxTreeItemId m_globalRanges;
    wxTreeItemId m_globalSequences;
    wxTreeItemId m_mediaKeyframes;
    wxTreeItemId m_mediaRanges;
    wxTreeItemId m_mediaSequences;
    wxTreeItemId m_menuItem;
    wxWindowIDRef m_idAddKeyframe;
    wxWindowIDRef m_idSaveMedia;
    wxWindowIDRef m_idDeleteMedia;
    wxWindowIDRef m_idSaveGlobal;
    wxWindowIDRef m_idDeleteGlobal;

private:
    void BuildContents();
    // The name for a sequence to save, or false when the user cancelled.
    bool AskSequenceName(wxString& name);
    bool HasChild(const wxTreeItemId& folder, const wxString& text) const;
    void AppendSorted(const wxTreeItemId& folder, const wxString& text);

    void AddKeyframe();
    void SaveGlobal();
    void SaveMedia();
    // Saves the store's current sequence as name and lists it once in folder.
    void SaveInto(void* store, const wxTreeItemId& folder, const wxString& name);
    void DeleteSequence(void* store);
    // Writes a store changed from the tree to its file at once (atomically,
    // through the store), so that nothing saved is lost in a crash; a write
    // that fails is said in the status bar.
    void WriteStore(void* store);
    // Lists store again under both branches when it is both stores.
    void ShowUnderBoth(void* store);
    // Redraws the canvas: what the overlay shows has changed.
    void RepaintCanvas();

    void OnItemActivated(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnMenuCommand(wxCommandEvent& event);

    Performance& m_performance;

    wxDECLARE_EVENT_TABLE();
};
