// The sequence panel against real store files in a temporary folder: the
// tree, its menus, and the five commands; dialogs are answered through the
// toolkit's modal-dialog hook.
#include <cstring>
#include <memory>

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textdlg.h>
#include <wx/dataview.h>

#include "AppTestSupport.h"
#include "clips.h"
#include "kestrine.hpp"
#include "sequence/SequencePanel.h"

namespace fs = std::filesystem;

namespace {

// Runs the command of item's context menu; returns the entry's label.
std::string RunMenu(SequencePanel* panel, const wxDataViewItem& item) {
    std::unique_ptr<wxMenu> menu = panel->BuildItemMenu(item);
    if (!menu) return "";
    EXPECT_EQ(menu->GetMenuItemCount(), 1u);
    wxMenuItem* entry = menu->FindItemByPosition(0);
    EXPECT_TRUE(entry->GetHelp().empty());
    wxCommandEvent command(wxEVT_MENU, entry->GetId());
    command.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(command);
    return entry->GetItemLabelText().ToStdString();
}

void Activate(SequencePanel* panel, const wxDataViewItem& item) {
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, panel->m_tree, item);
    panel->m_tree->GetEventHandler()->ProcessEvent(event);
}

// Answers the name dialog with name (OK) or cancels it.
std::unique_ptr<DialogAnswer> AnswerName(const wxString& name, bool ok = true) {
    return std::make_unique<DialogAnswer>([name, ok](wxDialog* d) {
        auto* dialog = dynamic_cast<wxTextEntryDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return int(wxID_CANCEL);
        EXPECT_EQ(dialog->GetTitle(), "Input Text");
        EXPECT_TRUE(dialog->GetValue().empty());
        dialog->SetValue(name);
        return ok ? int(wxID_OK) : int(wxID_CANCEL);
    });
}

// Answers the keyframe name dialog with the frame's number it offers.
std::unique_ptr<DialogAnswer> AcceptDefault() {
    return std::make_unique<DialogAnswer>([](wxDialog* d) {
        auto* dialog = dynamic_cast<wxTextEntryDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        return dialog ? int(wxID_OK) : int(wxID_CANCEL);
    });
}

}  // namespace

using SequencePanelTest = AppTest;

// Catches a tree with missing or misplaced folders, a shown root, and
// context menus on the wrong items.
TEST_F(SequencePanelTest, TreeHasBothBranchesAndTheirMenus) {
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    wxDataViewTreeCtrl* tree = panel->m_tree;
    EXPECT_EQ(panel->GetId(), 10013);
    EXPECT_EQ(tree->GetId(), 10012);
    // The control's own root is not shown: GLOBAL and MEDIA are the top.
    EXPECT_FALSE(panel->m_root.IsOk());
    EXPECT_EQ(Children(tree, panel->m_root), (std::vector<std::string>{"GLOBAL", "MEDIA"}));
    for (const auto& branch : {panel->m_global, panel->m_media}) {
        EXPECT_EQ(Children(tree, branch),
                  (std::vector<std::string>{"Keyframe", "Range", "Sequence"}));
        EXPECT_TRUE(tree->IsExpanded(branch));
    }
    const struct {
        wxDataViewItem item;
        const char* label;
    } menus[] = {
        {panel->m_globalSequences, "Save Sequence..."},
        {panel->m_mediaSequences, "Save Sequence..."},
        {panel->m_mediaKeyframes, "Add Current Keyframe..."},
        {panel->m_globalKeyframes, nullptr},
        {panel->m_globalRanges, nullptr},
        {panel->m_mediaRanges, nullptr},
        {panel->m_global, nullptr},
        {panel->m_media, nullptr},
    };
    for (const auto& m : menus) {
        std::unique_ptr<wxMenu> menu = panel->BuildItemMenu(m.item);
        EXPECT_EQ(menu != nullptr, m.label != nullptr) << tree->GetItemText(m.item);
        if (menu && m.label) {
            EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), m.label);
        }
    }
}

// Catches a second tree item for a name saved twice, a save that does not
// reach the store, a cancelled dialog that saves, and a delete that leaves
// the item or the stored sequence.
TEST_F(SequencePanelTest, SaveTwiceGivesOneItemAndDeleteRemovesIt) {
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    void* global = w->GetGlobalStore();
    ASSERT_NE(global, nullptr);

    for (const char* name : {"B", "A", "A"}) {
        auto answer = AnswerName(name);
        EXPECT_EQ(RunMenu(panel, panel->m_globalSequences), "Save Sequence...");
        EXPECT_EQ(answer->count, 1);
    }
    {
        auto cancel = AnswerName("C", false);
        RunMenu(panel, panel->m_globalSequences);
    }
    EXPECT_EQ(Children(panel->m_tree, panel->m_globalSequences),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(tbGetSequenceCount(global), 2);

    const wxDataViewItem a = ChildNamed(panel->m_tree, panel->m_globalSequences, "A");
    EXPECT_EQ(RunMenu(panel, a), "Delete Sequence");
    EXPECT_FALSE(panel->m_menuItem.IsOk());
    EXPECT_EQ(Children(panel->m_tree, panel->m_globalSequences), (std::vector<std::string>{"B"}));
    EXPECT_EQ(tbGetSequenceCount(global), 1);

    // Saved to GLOBAL.xml in the current folder when the window goes; the
    // next start lists it.
    DestroyWindow();
    ASSERT_TRUE(fs::exists(m_dir / "GLOBAL.xml"));
    w = MakeWindow();
    ASSERT_NE(w->GetGlobalStore(), nullptr);
    EXPECT_EQ(Children(w->m_sequencePanel->m_tree, w->m_sequencePanel->m_globalSequences),
              (std::vector<std::string>{"B"}));
}

// Catches MEDIA commands that act (or open a dialog) without a video.
TEST_F(SequencePanelTest, MediaCommandsNeedAVideo) {
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    auto answer = AnswerName("M");
    RunMenu(panel, panel->m_mediaSequences);
    RunMenu(panel, panel->m_mediaKeyframes);
    EXPECT_EQ(answer->count, 0);
    EXPECT_TRUE(Children(panel->m_tree, panel->m_mediaSequences).empty());
    EXPECT_TRUE(Children(panel->m_tree, panel->m_mediaKeyframes).empty());
}

// Catches a keyframe added under the wrong name or position, and a keyframe
// jump to the wrong frame.
TEST_F(SequencePanelTest, KeyframeOfFrame120Of480IsAtAQuarter) {
    const fs::path clip = testsupport::makeClip(m_dir, "long", {32, 24, 480});
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    void* media = w->GetMediaStore();
    ASSERT_NE(media, nullptr);

    w->Model().SetFrame(120);
    {
        auto accept = AcceptDefault();
        EXPECT_EQ(RunMenu(panel, panel->m_mediaKeyframes), "Add Current Keyframe...");
        EXPECT_EQ(accept->count, 1);
    }
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaKeyframes), (std::vector<std::string>{"120"}));
    ASSERT_EQ(tbGetKeyFrameCount(media), 1);
    double position = -1;
    ASSERT_TRUE(tbGetKeyFramePosition(media, 0, &position));
    EXPECT_DOUBLE_EQ(position, 0.25);

    w->Model().SetFrame(7);
    Activate(panel, ChildNamed(panel->m_tree, panel->m_mediaKeyframes, "120"));
    EXPECT_EQ(w->Model().Frame(), 120);
}

// Catches a keyframe jump that lands one frame early (frame / n times n
// truncated falls just below the frame: 29 of 100; 255, 503, 507 and 510 of
// 1001): every frame of a 100-frame clip, and those of a 1001-frame clip,
// added through the menu and jumped to by activating its item.
TEST_F(SequencePanelTest, EveryKeyframeJumpShowsTheFrameItWasAddedOn) {
    const struct {
        int frames;
        std::vector<int> marked;  // empty: every frame
    } clips[] = {{100, {}}, {1001, {1, 255, 503, 507, 510, 999, 1000}}};
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    auto accept = AcceptDefault();
    for (const auto& c : clips) {
        SCOPED_TRACE(c.frames);
        const fs::path clip =
            testsupport::makeClip(m_dir, "k" + std::to_string(c.frames), {32, 24, c.frames});
        w->OpenVideo(clip.wstring().c_str());
        ASSERT_NE(w->GetVideoHandle(), nullptr);
        std::vector<int> frames = c.marked;
        if (frames.empty())
            for (int f = 0; f < c.frames; ++f) frames.push_back(f);
        for (int f : frames) {
            w->Model().SetFrame(f);
            RunMenu(panel, panel->m_mediaKeyframes);
        }
        ASSERT_EQ(tbGetKeyFrameCount(w->GetMediaStore()), static_cast<int>(frames.size()));
        std::vector<int> landed;
        for (int f : frames) {
            w->Model().SetFrame(f == 0 ? 1 : 0);
            Activate(panel, ChildNamed(panel->m_tree, panel->m_mediaKeyframes, std::to_string(f)));
            landed.push_back(w->Model().Frame());
        }
        EXPECT_EQ(landed, frames);
    }
}

// Catches a clip named like the global store (GLOBAL.mp4 in the current
// folder, whose store is GLOBAL.xml) losing what was saved: two copies of
// the one file, the video's saved first at exit and the global store's
// stale one over it, dropped the keyframe and the media sequence. Both
// branches list the one store alike, during the run and after it.
TEST_F(SequencePanelTest, ClipNamedGlobalSharesTheGlobalStoreAndLosesNothing) {
    const fs::path clip = testsupport::makeClip(m_dir, "GLOBAL",
                                                {.width = 32,
                                                 .height = 24,
                                                 .frames = 10,
                                                 .container = "mp4",
                                                 .codecArgs = "-c:v libx264 -pix_fmt yuv420p"});
    const std::vector<std::string> keyframes = {"5"};
    const std::vector<std::string> sequences = {"g", "m"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EditorWindow* w = MakeWindow();
        SequencePanel* panel = w->m_sequencePanel;
        ASSERT_NE(w->GetGlobalStore(), nullptr);
        w->OpenVideo(clip.wstring().c_str());
        ASSERT_NE(w->GetMediaStore(), nullptr);
        if (run == 0) {
            w->Model().SetFrame(5);
            {
                auto accept = AcceptDefault();
                RunMenu(panel, panel->m_mediaKeyframes);
            }
            {
                auto answer = AnswerName("m");
                RunMenu(panel, panel->m_mediaSequences);
            }
            for (const char* name : {"g", "x"}) {
                auto answer = AnswerName(name);
                RunMenu(panel, panel->m_globalSequences);
            }
            // Deleted under MEDIA: gone under GLOBAL too.
            RunMenu(panel, ChildNamed(panel->m_tree, panel->m_mediaSequences, "x"));
        }
        for (const wxDataViewItem& folder : {panel->m_globalKeyframes, panel->m_mediaKeyframes})
            EXPECT_EQ(Children(panel->m_tree, folder), keyframes);
        for (const wxDataViewItem& folder : {panel->m_globalSequences, panel->m_mediaSequences})
            EXPECT_EQ(Children(panel->m_tree, folder), sequences);
        DestroyWindow();
    }
    // What the file holds, read as a new store.
    const kestrine::Store store =
        kestrine::Store::open((m_dir / "GLOBAL.xml").wstring().c_str(), 25.0, 0);
    ASSERT_TRUE(store);
    EXPECT_EQ(tbGetKeyFrameCount(store.get()), 1);
    EXPECT_EQ(tbGetSequenceCount(store.get()), 2);
}

// Catches activation that does not make the media sequence the one playback
// follows (the global store's current sequence), saving a media sequence
// that is not the current global one, and a video switch that keeps the old
// MEDIA items or touches GLOBAL.
TEST_F(SequencePanelTest, MediaSequencesCarryTheGlobalCurrentSequence) {
    const fs::path first = testsupport::makeClip(m_dir, "first", {32, 24, 10});
    const fs::path second = testsupport::makeClip(m_dir, "second", {32, 24, 10});
    EditorWindow* w = MakeWindow();
    SequencePanel* panel = w->m_sequencePanel;
    w->OpenVideo(first.wstring().c_str());
    void* global = w->GetGlobalStore();
    void* media = w->GetMediaStore();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(media, nullptr);
    tbSequence* globalSeq = tbGetCurrentSeqData(global);
    ASSERT_NE(globalSeq, nullptr);

    globalSeq->steps[8].active = 1;
    globalSeq->steps[8].startPos = 0.75;
    {
        auto answer = AnswerName("M");
        RunMenu(panel, panel->m_mediaSequences);
    }
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaSequences), (std::vector<std::string>{"M"}));
    {
        auto answer = AnswerName("G");
        RunMenu(panel, panel->m_globalSequences);
    }

    // Change the global current sequence, then bring M back from the media store.
    globalSeq->steps[8].startPos = 0.1;
    globalSeq->steps[8].active = 0;
    Activate(panel, ChildNamed(panel->m_tree, panel->m_mediaSequences, "M"));
    EXPECT_EQ(std::memcmp(globalSeq, tbGetCurrentSeqData(media), sizeof(tbSequence)), 0);
    EXPECT_EQ(globalSeq->steps[8].active, 1);
    EXPECT_DOUBLE_EQ(globalSeq->steps[8].startPos, 0.75);

    // Another video: MEDIA empties (its store is new), GLOBAL keeps its items.
    w->OpenVideo(second.wstring().c_str());
    EXPECT_TRUE(Children(panel->m_tree, panel->m_mediaSequences).empty());
    EXPECT_EQ(Children(panel->m_tree, panel->m_globalSequences), (std::vector<std::string>{"G"}));
    // And back: the first video's store was saved and lists M again.
    w->OpenVideo(first.wstring().c_str());
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaSequences), (std::vector<std::string>{"M"}));
}
