// Editing that forgives, as a person does it under a window manager: a curve
// drawn with the real mouse and taken back and done again with the keys
// (the canvas read back from the X server, pixel by pixel), a sequence
// deleted from the tree's menu and brought back with Ctrl+Z (in the file
// too), and segment values typed into the property panel.
#include <filesystem>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/statusbr.h>

#include "AppTestSupport.h"
#include "Commands.h"
#include "PlaybackTestSupport.h"
#include "ScreenShot.h"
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

bool SamePixels(const ScreenShot& a, const ScreenShot& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            return false;
    return true;
}

bool AnyPixel(const ScreenShot& shot, bool (*pred)(const Rgb&)) {
    for (const Rgb& p : shot.pixels)
        if (pred(p)) return true;
    return false;
}

int Keys(const std::string& keys) { return RunPumping({XDOTOOL, "key", "--delay", "50", keys}); }

// The sequences the global store's file holds now, in its order (a copy is
// read: opening the file itself would give the open store back).
std::vector<std::wstring> SequencesOnDisk() {
    fs::copy_file("GLOBAL.xml", "readback.xml", fs::copy_options::overwrite_existing);
    std::vector<std::wstring> names;
    {
        const kestrine::Store store = kestrine::Store::open(L"readback.xml", 0, 0);
        wchar_t name[50];
        for (int i = 0; i < tbGetSequenceCount(store.get()); ++i)
            if (tbGetSequenceName(store.get(), i, name, 50)) names.push_back(name);
    }
    fs::remove("readback.xml");
    return names;
}

void Send(EditorWindow* w, CommandId id, std::vector<RawArgument> args) {
    Command command;
    ASSERT_EQ(ParseArguments(SpecOf(id), args, 0.0, command), ParseResult::Accepted);
    RunCommand(command, w->Model());
}

std::string Pixel(int v) { return std::to_string(v); }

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
    for (const char* name : {"keep", "other"})
        Send(w, CommandId::SaveGlobal, {RawArgument::String(name)});
    ASSERT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"keep", L"other"}));
    const wxDataViewItem item = ChildNamed(panel->m_tree, panel->m_globalSequences, "keep");
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(panel->m_tree->GetItemText(item), "1  keep");
    panel->m_tree->EnsureVisible(item);
    PumpABit();
    const wxRect row = panel->m_tree->GetItemRect(item);
    const wxPoint where = panel->m_tree->ClientToScreen(
        wxPoint(panel->m_tree->GetClientSize().x / 2, row.y + row.height / 2));
    // One run of xdotool: the menu's own loop holds the program until a key
    // closes it.
    ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", Pixel(where.x), Pixel(where.y), "click", "3",
                          "sleep", "0.5", "key", "Down", "sleep", "0.1", "key", "Return"}),
              0);
    ASSERT_TRUE(PumpUntil(
        [&] { return !ChildNamed(panel->m_tree, panel->m_globalSequences, "keep").IsOk(); }, 10))
        << "the tree's menu did not delete the sequence";
    EXPECT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"other"}));

    ASSERT_EQ(Keys("ctrl+z"), 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return ChildNamed(panel->m_tree, panel->m_globalSequences, "keep").IsOk(); }, 10))
        << "Ctrl+Z did not bring the sequence back";
    EXPECT_EQ(SequencesOnDisk(), (std::vector<std::wstring>{L"keep", L"other"}));
    EXPECT_EQ(
        panel->m_tree->GetItemText(ChildNamed(panel->m_tree, panel->m_globalSequences, "keep")),
        "1  keep");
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
    const wxDataViewItem item = list->RowToItem(0);
    const auto type = [&](const std::string& text) {
        const wxRect cell = list->GetItemRect(item, list->GetColumn(PropertyPanel::kStartPos));
        const wxPoint where =
            list->ClientToScreen(wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2));
        // A click selects the row, a second one on the cell starts typing
        // ("type" takes the rest of its line as text: a run of its own).
        return RunPumping({XDOTOOL, "mousemove", Pixel(where.x), Pixel(where.y), "click", "1",
                           "sleep", "0.6", "click", "1", "sleep", "0.4", "key", "ctrl+a"}) +
               RunPumping({XDOTOOL, "type", "--delay", "30", text}) + Keys("Return");
    };

    ASSERT_EQ(type("0.25"), 0);

    ASSERT_TRUE(PumpUntil([&] { return seq->steps[0].startPos == 0.25; }, 10))
        << "the typed start position never reached the sequence";
    EXPECT_TRUE(PumpUntil([&] { return AnyPixel(ScreenShot(w->m_canvas), Highlight); }, 10))
        << "the segment being edited is not highlighted on the canvas";
    EXPECT_TRUE(
        PumpUntil([&] { return list->GetTextValue(0, PropertyPanel::kStartPos) == "0.25"; }));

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
