// Editing that forgives, as a person does it under a window manager: a curve
// drawn with the real mouse and taken back and done again with the keys
// (the canvas read back from the X server, pixel by pixel), a sequence
// deleted from the tree's menu and brought back with Ctrl+Z (in the file
// too), segment values typed into the property panel (every column in reach
// at the first start), keyframes renamed and deleted from the tree's menu,
// Edit > Shape > Steps... with its dialog, and the Edit menu's labels.
#include <filesystem>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/statusbr.h>

#include "AppTestSupport.h"
#include "Commands.h"
#include "PlaybackTestSupport.h"
#include "ScreenShot.h"
#include "SequenceShapes.h"
#include "app/WindowIds.h"
#include "clips.h"
#include "display/Canvas.h"
#include "kestrine.hpp"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

namespace fs = std::filesystem;

namespace {

bool Curve(const Rgb& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
// The segment being edited: yellow where the others are cyan.
bool Highlight(const Rgb& p) { return p.r > 200 && p.g > 200 && p.b < 60; }

bool AnyPixel(const ScreenShot& shot, bool (*pred)(const Rgb&)) {
    for (const Rgb& p : shot.pixels)
        if (pred(p)) return true;
    return false;
}

int Keys(const std::string& keys) { return RunPumping({XDOTOOL, "key", "--delay", "50", keys}); }

// The names a store's file holds now, in its order (a copy is read:
// opening the file itself would give the open store back).
std::vector<std::wstring> NamesOnDisk(const fs::path& file, int (*count)(void*),
                                      bool (*get)(void*, int, wchar_t*, int)) {
    fs::copy_file(file, "readback.xml", fs::copy_options::overwrite_existing);
    std::vector<std::wstring> names;
    {
        const kestrine::Store store = kestrine::Store::open(L"readback.xml", 0, 0);
        wchar_t name[50];
        for (int i = 0; i < count(store.get()); ++i)
            if (get(store.get(), i, name, 50)) names.push_back(name);
    }
    fs::remove("readback.xml");
    return names;
}

std::vector<std::wstring> SequencesOnDisk() {
    return NamesOnDisk("GLOBAL.xml", tbGetSequenceCount, tbGetSequenceName);
}

std::vector<std::wstring> KeyframesOnDisk(const fs::path& file) {
    return NamesOnDisk(file, tbGetKeyFrameCount, tbGetKeyFrameName);
}

void Send(EditorWindow* w, CommandId id, std::vector<RawArgument> args) {
    Command command;
    ASSERT_EQ(ParseArguments(SpecOf(id), args, 0.0, command), ParseResult::Accepted);
    RunCommand(command, w->Model());
}

std::string Pixel(int v) { return std::to_string(v); }

// The Edit menu's Undo or Redo entry as the menu shows it when opened.
std::string EditLabel(EditorWindow* w, int id) {
    w->m_editMenu->UpdateUI(w);
    return w->m_editMenu->FindItem(id)->GetItemLabelText().utf8_string();
}

// The xdotool line that right-clicks item in the tree and picks the menu's
// entry `downs` steps down.
std::string ItemMenuLine(SequencePanel* panel, const wxDataViewItem& item, int downs) {
    panel->m_tree->EnsureVisible(item);
    PumpABit();
    const wxRect row = panel->m_tree->GetItemRect(item);
    const wxPoint at = panel->m_tree->ClientToScreen(
        wxPoint(panel->m_tree->GetClientSize().x / 2, row.y + row.height / 2));
    std::string line = std::string(XDOTOOL) + " mousemove " + Pixel(at.x) + " " + Pixel(at.y) +
                       " click 3 sleep 0.5";
    for (int i = 0; i < downs; ++i) line += " key Down sleep 0.1";
    return line + " key Return; ";
}

// Runs a shell line of xdotool commands to its end: one run for a menu and
// the dialog it opens, whose modal loop holds the program (and this test)
// until a key closes it. "search --sync" waits for the dialog's window.
int RunXdotool(const std::string& line) { return RunPumping({"/bin/sh", "-c", line}); }

// Waits (at most ten seconds) until the dialog of that title is on screen
// and has taken the keyboard.
std::string WhenShown(const std::string& title) {
    return "timeout 10 " + std::string(XDOTOOL) + " search --sync --onlyvisible --name '^" + title +
           "$' >/dev/null; " + XDOTOOL + " sleep 0.3 ";
}

// Types text into a cell of the property panel with the real mouse and
// keys: a click selects the row, a second one on the cell starts typing
// ("type" takes the rest of its line as text: a run of its own).
int TypeIntoCell(wxDataViewListCtrl* list, unsigned row, int column, const std::string& text) {
    const wxRect cell = list->GetItemRect(list->RowToItem(static_cast<int>(row)),
                                          list->GetColumn(static_cast<unsigned>(column)));
    const wxPoint where =
        list->ClientToScreen(wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2));
    return RunPumping({XDOTOOL, "mousemove", Pixel(where.x), Pixel(where.y), "click", "1", "sleep",
                       "0.6", "click", "1", "sleep", "0.4", "key", "ctrl+a"}) +
           RunPumping({XDOTOOL, "type", "--delay", "30", text}) + Keys("Return");
}

class EditingInputTest : public AppTest {
protected:
    // A window at a useful size with a clip stopped on frame 0, once the
    // screen shows the straight default curve.
    EditorWindow* OpenStopped() {
        EditorWindow* w = MakeWindow();
        ResizeAndSettle(w, wxSize(1000, 760));
        w->OpenVideo(testsupport::makeClip(m_dir, "clip", {160, 120, 10}).wstring().c_str());
        EXPECT_TRUE(PumpUntil([&] { return ScreenShot(w->m_canvas).AnyAt(0.5, 0.5, Curve); }))
            << "the canvas never showed the clip with its curve";
        w->m_timer->Stop();
        w->Raise();
        PumpABit();
        return w;
    }
};

}  // namespace

// Catches a drag that is not one step (Ctrl+Z would take back one stroke
// and leave the rest on screen), an undo or redo that changes the sequence
// but leaves the canvas stale, and redo keys that do not reach it.
TEST_F(EditingInputTest, ADrawnCurveIsUndoneAndRedoneOnScreen) {
    EditorWindow* w = OpenStopped();
    Canvas* canvas = w->m_canvas;
    const ScreenShot before(canvas);
    ASSERT_FALSE(before.AnyAt(0.5, 0.8, Curve));

    const wxPoint at = canvas->GetScreenPosition();
    const wxSize size = canvas->GetClientSize();
    const auto x = [&](double u) { return Pixel(at.x + static_cast<int>(u * size.x)); };
    const std::string y = Pixel(at.y + static_cast<int>(0.2 * size.y));
    ASSERT_EQ(
        RunPumping({XDOTOOL, "mousemove", x(0.02),   y,      "mousedown", "1",     "sleep",
                    "0.05",  "mousemove", x(0.3),    y,      "sleep",     "0.05",  "mousemove",
                    x(0.6),  y,           "sleep",   "0.05", "mousemove", x(0.97), y,
                    "sleep", "0.05",      "mouseup", "1"}),
        0);
    ASSERT_TRUE(PumpUntil([&] {
        return !w->Model().IsDrawing() && w->Model().History().UndoCount() == 1 &&
               ScreenShot(canvas).AnyAt(0.5, 0.8, Curve);
    })) << "the drawn curve never became one step on screen";
    PumpABit();
    const ScreenShot drawn(canvas);

    ASSERT_EQ(Keys("ctrl+z"), 0);
    EXPECT_TRUE(PumpUntil([&] { return SamePixels(ScreenShot(canvas), before); }, 10))
        << "Ctrl+Z did not bring the canvas back as it was";
    ASSERT_EQ(Keys("ctrl+shift+z"), 0);
    EXPECT_TRUE(PumpUntil([&] { return SamePixels(ScreenShot(canvas), drawn); }, 10))
        << "Ctrl+Shift+Z did not draw the curve again";
    ASSERT_EQ(Keys("ctrl+z"), 0);
    ASSERT_TRUE(PumpUntil([&] { return SamePixels(ScreenShot(canvas), before); }, 10));
    ASSERT_EQ(Keys("ctrl+y"), 0);
    EXPECT_TRUE(PumpUntil([&] { return SamePixels(ScreenShot(canvas), drawn); }, 10))
        << "Ctrl+Y did not draw the curve again";
}

// Catches a delete from the tree that asks first or does not reach the
// file, and an undo that puts the sequence back in memory only or at
// another place in the list (its cue number would change).
TEST_F(EditingInputTest, ASequenceDeletedFromTheTreeComesBackWithCtrlZ) {
    EditorWindow* w = OpenStopped();
    SequencePanel* panel = w->m_sequencePanel;
    // A name beyond ASCII: the Edit menu must show it as it is.
    const std::string cafe = "Caf\u00e9";
    Send(w, CommandId::SaveGlobal, {RawArgument::String(cafe)});
    EXPECT_EQ(EditLabel(w, window_ids::ID_UNDO), "Undo Save Sequence \"" + cafe + "\"");
    Send(w, CommandId::SaveGlobal, {RawArgument::String("other")});
    ASSERT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"Caf\u00e9", L"other"}));
    EXPECT_EQ(EditLabel(w, window_ids::ID_UNDO), "Undo Save Sequence \"other\"");
    const wxDataViewItem item = ChildNamed(panel->m_tree, panel->m_globalSequences, cafe);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(panel->m_tree->GetItemText(item), wxString::FromUTF8("1  " + cafe));
    ASSERT_EQ(RunXdotool(ItemMenuLine(panel, item, 1)), 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return !ChildNamed(panel->m_tree, panel->m_globalSequences, cafe).IsOk(); }, 10))
        << "the tree's menu did not delete the sequence";
    EXPECT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"other"}));
    EXPECT_EQ(EditLabel(w, window_ids::ID_UNDO), "Undo Delete Sequence \"" + cafe + "\"");

    ASSERT_EQ(Keys("ctrl+z"), 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return ChildNamed(panel->m_tree, panel->m_globalSequences, cafe).IsOk(); }, 10))
        << "Ctrl+Z did not bring the sequence back";
    EXPECT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"Caf\u00e9", L"other"}));
    EXPECT_EQ(panel->m_tree->GetItemText(ChildNamed(panel->m_tree, panel->m_globalSequences, cafe)),
              wxString::FromUTF8("1  " + cafe));
    EXPECT_EQ(EditLabel(w, window_ids::ID_REDO), "Redo Delete Sequence \"" + cafe + "\"");
    EXPECT_EQ(EditLabel(w, window_ids::ID_UNDO), "Undo Save Sequence \"other\"");
}

// Catches a typed value that does not reach the sequence, a value outside
// 0..1 taken (or taken silently refused), and a segment being edited that
// the canvas does not show.
TEST_F(EditingInputTest, SegmentValuesAreTypedIntoThePropertyPanel) {
    EditorWindow* w = OpenStopped();
    wxDataViewListCtrl* list = w->m_propertyPanel->m_list;
    const tbSequence* seq = tbGetCurrentSeqData(w->GetGlobalStore());
    ASSERT_EQ(list->GetItemCount(), 1u);  // the default: one segment 0 -> 1
    ASSERT_EQ(seq->steps[0].startPos, 0.0);
    // The pane floated as wide as its columns, so a person sees the cell.
    wxAuiPaneInfo& pane = w->m_auiManager.GetPane(w->m_propertyPanel);
    pane.Float().FloatingPosition(w->GetScreenPosition() + wxPoint(40, 40)).FloatingSize(560, 260);
    w->m_auiManager.Update();
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && list->GetSize().x > 400; }, 10));
    PumpABit();
    const auto type = [&](const std::string& text) {
        return TypeIntoCell(list, 0, PropertyPanel::kStartPos, text);
    };

    ASSERT_EQ(type("0.25"), 0);

    ASSERT_TRUE(PumpUntil([&] { return seq->steps[0].startPos == 0.25; }, 10))
        << "the typed start position never reached the sequence";
    EXPECT_TRUE(PumpUntil([&] { return AnyPixel(ScreenShot(w->m_canvas), Highlight); }, 10))
        << "the segment being edited is not highlighted on the canvas";
    EXPECT_TRUE(
        PumpUntil([&] { return list->GetTextValue(0, PropertyPanel::kStartPos) == "0.25"; }));
    EXPECT_EQ(EditLabel(w, window_ids::ID_UNDO), "Undo Start Pos of Segment 1");

    ASSERT_EQ(type("1.5"), 0);
    EXPECT_TRUE(PumpUntil(
        [&] { return w->GetStatusBar()->GetStatusText(0).StartsWith("Not changed"); }, 10))
        << "a refused value said nothing";
    PumpABit();
    EXPECT_EQ(seq->steps[0].startPos, 0.25);
    EXPECT_EQ(list->GetTextValue(0, PropertyPanel::kStartPos), "0.25");

    ASSERT_EQ(Keys("ctrl+z"), 0);
    EXPECT_TRUE(PumpUntil([&] { return seq->steps[0].startPos == 0.0; }, 10))
        << "Ctrl+Z did not take the typed value back";
}

// Catches a pane narrower than its columns (a cell clicked at the first
// start would need scrolling first): every column lies inside the list, and
// a real click on the End Pos cell edits it.
TEST_F(EditingInputTest, EveryColumnOfThePropertyPaneIsShownAtFirstStart) {
    EditorWindow* w = MakeWindow();
    w->Raise();
    PumpABit();
    wxDataViewListCtrl* list = w->m_propertyPanel->m_list;
    ASSERT_EQ(list->GetItemCount(), 1u);
    const wxRect inside(wxPoint(0, 0), list->GetClientSize());
    for (int column = PropertyPanel::kSegment; column < PropertyPanel::kColumns; ++column) {
        const wxRect cell =
            list->GetItemRect(list->RowToItem(0), list->GetColumn(static_cast<unsigned>(column)));
        SCOPED_TRACE(list->GetColumn(static_cast<unsigned>(column))->GetTitle().utf8_string());
        EXPECT_TRUE(cell.width > 0 && inside.Contains(cell))
            << "cell at " << cell.x << " width " << cell.width << ", list " << inside.width;
    }
    ASSERT_EQ(TypeIntoCell(list, 0, PropertyPanel::kEndPos, "0.5"), 0);
    const tbSequence* seq = tbGetCurrentSeqData(w->GetGlobalStore());
    EXPECT_TRUE(PumpUntil([&] { return SequenceShapes::Segments(*seq)[0].endPos == 0.5; }, 10))
        << "the click on the End Pos cell did not edit it";
}

// Catches keyframe menu entries that do not reach the clip's store on disk,
// a rename that takes the name typed in its dialog wrongly, and a dialog
// closed with Escape that renames anyway.
TEST_F(EditingInputTest, AKeyframeIsRenamedAndDeletedFromTheTree) {
    EditorWindow* w = OpenStopped();
    SequencePanel* panel = w->m_sequencePanel;
    const fs::path store = m_dir.path() / "clip.xml";
    for (const char* name : {"intro", "drop"})
        Send(w, CommandId::AddKeyframe, {RawArgument::String(name)});
    ASSERT_EQ(KeyframesOnDisk(store), (std::vector<std::wstring>{L"intro", L"drop"}));
    const auto menu = [&](const std::string& name, int downs) {
        const wxDataViewItem item = ChildNamed(panel->m_tree, panel->m_mediaKeyframes, name);
        EXPECT_TRUE(item.IsOk()) << name;
        return ItemMenuLine(panel, item, downs);
    };

    // Rename: the dialog offers the old name; typed over and taken with Enter.
    ASSERT_EQ(RunXdotool(menu("intro", 1) + WhenShown("Input Text") + "key ctrl+a type 'verse'; " +
                         XDOTOOL + " key Return"),
              0);
    ASSERT_TRUE(PumpUntil([&] { return KeyframesOnDisk(store).front() == L"verse"; }, 10))
        << "the renamed keyframe never reached the file";
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaKeyframes),
              (std::vector<std::string>{"drop", "verse"}));  // by name
    // Typed, then Escape: nothing renamed.
    ASSERT_EQ(RunXdotool(menu("verse", 1) + WhenShown("Input Text") + "key ctrl+a type 'lost'; " +
                         XDOTOOL + " key Escape"),
              0);
    PumpABit();
    EXPECT_EQ(KeyframesOnDisk(store), (std::vector<std::wstring>{L"verse", L"drop"}));

    // Delete: the second entry, no dialog.
    ASSERT_EQ(RunXdotool(menu("drop", 2)), 0);
    EXPECT_TRUE(PumpUntil([&] { return KeyframesOnDisk(store).size() == 1; }, 10))
        << "the deleted keyframe is still in the file";
    EXPECT_EQ(KeyframesOnDisk(store), (std::vector<std::wstring>{L"verse"}));
    EXPECT_EQ(Children(panel->m_tree, panel->m_mediaKeyframes),
              (std::vector<std::string>{"verse"}));
}

// Catches Edit > Shape > Steps... that draws another number of steps than
// typed in its dialog, and one that draws anything when Escape closes it.
TEST_F(EditingInputTest, StepsAreDrawnAsManyAsTypedInTheirDialog) {
    EditorWindow* w = OpenStopped();
    void* store = w->GetGlobalStore();
    const auto curve = [&] {
        std::vector<double> at;
        for (double phase : {0.0, 0.25, 0.5, 0.75, 0.999})
            at.push_back(tbGetCurrentPos(store, phase));
        return at;
    };
    const std::vector<double> straight = curve();
    const std::string steps = std::string(XDOTOOL) + " key --delay 100 alt+e h s; ";

    ASSERT_EQ(
        RunXdotool(steps + WhenShown("Steps") + "key ctrl+a type 3; " + XDOTOOL + " key Return"),
        0);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return curve() == std::vector<double>{0, 0, 0.5, 1, 1};
        },
        10))
        << "three steps were typed";
    ASSERT_EQ(RunXdotool(std::string(XDOTOOL) + " key ctrl+z"), 0);
    ASSERT_TRUE(PumpUntil([&] { return curve() == straight; }, 10));

    ASSERT_EQ(
        RunXdotool(steps + WhenShown("Steps") + "key ctrl+a type 2; " + XDOTOOL + " key Escape"),
        0);
    PumpABit();
    EXPECT_EQ(curve(), straight);
    EXPECT_EQ(w->Model().History().UndoCount(), 0u);
}
