// The main window as built: ids, labels, names, ranges, initial states,
// panes, menus, status bar, and the small control handlers.
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "AppTestSupport.h"
#include "display/Canvas.h"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

namespace {

// One window of a control row, in sizer order: id (5105 for labels), label,
// window name and whether it is shown.
struct RowItem {
    // The static labels share one id, so a lookup by id cannot tell them apart; ExpectRow
    // therefore compares items by position.
    int id;
    std::string label;
    std::string name;
    // True by default, so a table row spells it out only for a hidden window, as the "Random:"
    // pair does.
    bool shown = true;
};

// Reads the whole row into plain values first and then compares it with the table position by
// position, so a swapped pair shows up as two mismatches. An ASSERT in here ends this helper only;
// the calling test goes on to its next statement.
void ExpectRow(wxSizer* row, const std::vector<RowItem>& expected) {
    std::vector<RowItem> items;
    for (wxSizerItem* item : row->GetChildren()) {
        // GetWindow is null for a spacer or a nested sizer, so a row may hold windows only.
        wxWindow* w = item->GetWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(item->GetProportion(), 0);
        EXPECT_EQ(item->GetBorder(), 5);
        // wxALL is several side bits together. Comparing the masked value with wxALL demands all
        // four sides, where a plain truth test would pass with just one of them set.
        EXPECT_EQ(item->GetFlag() & wxALL, wxALL);
        EXPECT_TRUE(item->GetFlag() & wxALIGN_CENTER_VERTICAL);
        items.push_back(
            {w->GetId(), w->GetLabel().ToStdString(), w->GetName().ToStdString(), w->IsShown()});
    }
    // Must be fatal: the loop below uses one index for both vectors and would read past the end of
    // the shorter one.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Many labels are empty, so the index is what identifies the item in a failure message.
        SCOPED_TRACE("item " + std::to_string(i) + " " + expected[i].label);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].label, expected[i].label);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].shown, expected[i].shown);
    }
}

// Searches the parent's subtree and casts to T. A missing id and a control of another class both
// give null and the same message. The check is EXPECT because gtest's ASSERT macros need a
// function returning void, so the caller still receives the null pointer and must not count on the
// test having stopped.
template <typename T>
T* Find(wxWindow* parent, int id) {
    T* w = dynamic_cast<T*>(wxWindow::FindWindowById(id, parent));
    EXPECT_NE(w, nullptr) << "no control " << id << " of the expected class";
    return w;
}

// Copies the entries in display order, so comparing the result with a list checks order and count
// as well as text.
std::vector<std::string> ChoiceItems(wxChoice* choice) {
    std::vector<std::string> items;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        items.push_back(choice->GetString(i).ToStdString());
    return items;
}

}  // namespace

using LayoutTest = AppTest;

// Catches a control with a wrong id, label, window name, order or visibility.
TEST_F(LayoutTest, ControlRowsHoldTheirControlsInOrder) {
    EditorWindow* w = MakeWindow();
    // The same id is expected as the content of "Pane2" in the pane test: this panel holds the
    // slider and both control rows and is docked at the bottom.
    wxWindow* panel = wxWindow::FindWindowById(10003, w);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_TRUE(panel->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_TRUE(panel->HasFlag(wxBORDER_SUNKEN));
    wxSizer* column = panel->GetSizer();
    // Fatal, because the indexed GetItem calls below return null when the index is out of range
    // and are dereferenced at once.
    ASSERT_EQ(column->GetItemCount(), 4u);
    // The index is written size_t{0} because a bare 0 could also convert to a null wxWindow* or
    // wxSizer*, and the GetItem call would be ambiguous.
    EXPECT_EQ(column->GetItem(size_t{0})->GetWindow(), w->m_positionSlider);
    // The strip that draws the range of "{" and "}", right under the slider.
    EXPECT_EQ(column->GetItem(size_t{1})->GetWindow()->GetName(), "rangeStrip");
    for (size_t i : {size_t{0}, size_t{1}}) {
        EXPECT_EQ(column->GetItem(i)->GetBorder(), 5);
        EXPECT_TRUE(column->GetItem(i)->GetFlag() & wxEXPAND);
    }
    // The rows carry no border of their own; the spacing of 5 belongs to each control inside them,
    // which ExpectRow checks.
    for (size_t i : {size_t{2}, size_t{3}}) {
        EXPECT_TRUE(column->GetItem(i)->GetFlag() & wxALIGN_CENTER_HORIZONTAL);
        EXPECT_EQ(column->GetItem(i)->GetBorder(), 0);
    }
    // Ids do not rise along the row, so a new control goes into the table where it sits on screen,
    // not where its number would sort. A control with an empty label mostly takes its caption from
    // the static text before it, so the two have to stay neighbours.
    ExpectRow(column->GetItem(size_t{2})->GetSizer(), {{10009, "{", "button"},
                                                       {10010, "}", "button"},
                                                       {10017, ">", "check"},
                                                       {10016, "BEAT", "button"},
                                                       {10042, "Link", "check"},
                                                       {10043, "MIDI Clock", "check"},
                                                       {10046, "MTC", "check"},
                                                       {5105, "Quantize:", "staticText"},
                                                       {10044, "", "choice"},
                                                       {10045, "", "beatlight"},
                                                       {10024, "Clear Beat", "button"},
                                                       {10025, "", "text"},
                                                       {5105, "Set Y:", "staticText"},
                                                       {10018, "", "check"},
                                                       {5105, "Interpolation:", "staticText"},
                                                       {10019, "", "choice"},
                                                       {5105, "Length:", "staticText"},
                                                       {10020, "", "choice"}});
    // Both halves of the "Random:" pair are hidden; hiding the check box alone would leave a
    // caption with nothing behind it. They still count as row items, so the row has 12 entries of
    // which 10 are visible.
    ExpectRow(column->GetItem(size_t{3})->GetSizer(), {{5105, "Set Len:", "staticText"},
                                                       {10021, "", "check"},
                                                       {5105, "Loop:", "staticText"},
                                                       {10022, "", "check"},
                                                       {5105, "Random:", "staticText", false},
                                                       {10015, "", "check", false},
                                                       {5105, "Beat Count:", "staticText"},
                                                       {10023, "", "wxSpinCtrl"},
                                                       {5105, "Port:", "staticText"},
                                                       {10027, "", "wxSpinCtrl"},
                                                       {5105, "Stream:", "staticText"},
                                                       {10028, "", "check"}});
}

// Catches wrong initial values, ranges and styles of the controls, and
// members that point at the wrong control.
TEST_F(LayoutTest, ControlsStartInTheirInitialState) {
    EditorWindow* w = MakeWindow();
    auto* slider = Find<wxSlider>(w, 10007);
    // Comparing pointers proves that the id and the member name the same object. The other tests
    // reach controls now by id, now by member, and rely on this.
    EXPECT_EQ(slider, w->m_positionSlider);
    EXPECT_EQ(slider->GetName(), "slider");
    EXPECT_EQ(slider->GetMin(), 0);
    EXPECT_EQ(slider->GetMax(), 100);
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_TRUE(slider->HasFlag(wxSL_HORIZONTAL));
    EXPECT_TRUE(slider->HasFlag(wxSL_AUTOTICKS));
    EXPECT_TRUE(slider->HasFlag(wxSL_MIN_MAX_LABELS));
    EXPECT_TRUE(slider->HasFlag(wxSL_VALUE_LABEL));
    // The style that goes with a selection range on a wxSlider; the range button test reads that
    // selection back.
    EXPECT_TRUE(slider->HasFlag(wxSL_SELRANGE));

    EXPECT_EQ(Find<wxButton>(w, 10009), w->m_rangeStartButton);
    EXPECT_EQ(Find<wxButton>(w, 10010), w->m_rangeEndButton);
    EXPECT_TRUE(w->m_rangeStartButton->HasFlag(wxBU_EXACTFIT));
    EXPECT_TRUE(w->m_rangeEndButton->HasFlag(wxBU_EXACTFIT));
    EXPECT_EQ(Find<wxToggleButton>(w, 10017), w->m_playToggle);
    EXPECT_TRUE(w->m_playToggle->HasFlag(wxBU_EXACTFIT));
    EXPECT_FALSE(w->m_playToggle->GetValue());
    // BEAT keeps the normal button size, while the buttons with one-character labels are shrunk to
    // fit.
    EXPECT_FALSE(Find<wxButton>(w, 10016)->HasFlag(wxBU_EXACTFIT));

    auto* bpm = Find<wxTextCtrl>(w, 10025);
    EXPECT_EQ(bpm, w->m_bpmText);
    // Compared as text, so the single decimal place is part of what is checked.
    EXPECT_EQ(bpm->GetValue(), "0.0");
    // Typed into: a tempo taken on Enter (TempoFieldTest).
    EXPECT_TRUE(bpm->IsEditable());
    EXPECT_TRUE(bpm->IsEnabled());
    // Without this style a wxTextCtrl sends no wxEVT_TEXT_ENTER, and pressing Enter in the field
    // would not reach a handler for it.
    EXPECT_TRUE(bpm->HasFlag(wxTE_PROCESS_ENTER));

    // One row per check box: the id, the member that must point at it, and its first state. The
    // hidden random box is the one that also starts disabled.
    const struct {
        int id;
        wxCheckBox* member;
        bool ticked;
        bool enabled;
    } checks[] = {{10018, w->m_setYCheck, true, true},
                  {10021, w->m_setLengthCheck, true, true},
                  {10022, w->m_loopCheck, false, true},
                  {10015, w->m_randomCheck, false, false},
                  {10028, w->m_streamCheck, false, true}};
    for (const auto& c : checks) {
        // Every row fails at the same source lines, so the id in the trace tells which control was
        // wrong.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Find<wxCheckBox>(w, c.id), c.member);
        EXPECT_EQ(c.member->GetValue(), c.ticked);
        EXPECT_EQ(c.member->IsEnabled(), c.enabled);
        // The captions are separate static texts in the row, so the boxes themselves must stay
        // unlabelled or the caption would appear twice.
        EXPECT_TRUE(c.member->GetLabel().empty());
    }

    EXPECT_EQ(Find<wxChoice>(w, 10019), w->m_interpolationChoice);
    EXPECT_EQ(
        ChoiceItems(w->m_interpolationChoice),
        (std::vector<std::string>{"No Change", "None", "Linear", "Cosine", "Cubic", "Hermite"}));
    // Checked by text rather than index: "Linear" is the third entry, so a choice left at its
    // first entry would show "No Change" and fail here.
    EXPECT_EQ(w->m_interpolationChoice->GetStringSelection(), "Linear");
    EXPECT_EQ(Find<wxChoice>(w, 10020), w->m_lengthChoice);
    EXPECT_EQ(ChoiceItems(w->m_lengthChoice),
              (std::vector<std::string>{"1", "2", "4", "8", "16", "32"}));
    // The last entry, not the first, so the selection has to be made explicitly.
    EXPECT_EQ(w->m_lengthChoice->GetStringSelection(), "32");

    // The beat count cannot go down to 0, its minimum being 1. The port covers the full range of a
    // 16-bit port number and starts at 0.
    const struct {
        int id;
        wxSpinCtrl* member;
        int min, max, value;
    } spins[] = {{10023, w->m_beatCountSpin, 1, 100, 8}, {10027, w->m_portSpin, 0, 65535, 0}};
    for (const auto& s : spins) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(Find<wxSpinCtrl>(w, s.id), s.member);
        EXPECT_EQ(s.member->GetMin(), s.min);
        EXPECT_EQ(s.member->GetMax(), s.max);
        EXPECT_EQ(s.member->GetValue(), s.value);
        EXPECT_TRUE(s.member->HasFlag(wxSP_ARROW_KEYS));
    }

    // The hidden "Random:" pair takes no room in its row.
    wxSizer* row2 = w->m_randomCheck->GetContainingSizer();
    ASSERT_NE(row2, nullptr);
    // This asks the sizer item, not the window. An item flagged to keep its space while hidden
    // reports itself as shown, so a false result means that the layout really skips it.
    EXPECT_FALSE(row2->GetItem(w->m_randomCheck)->IsShown());
}

// Catches a wrong frame id, name, title or position at first start, and a
// first window too small for its controls: GTK's controls are larger than
// any fixed first size, and one that lies outside the window cannot be used.
TEST_F(LayoutTest, FrameStartsCentredAndLargeEnoughForEveryControl) {
    EditorWindow* w = MakeWindow();
    EXPECT_EQ(w->GetId(), 10000);
    EXPECT_EQ(w->GetName(), "frame");
    EXPECT_EQ(w->GetTitle(), "Tamber");
    EXPECT_FALSE(w->IsMaximized());
    // The client area leaves out task bars and panels, so a window that fits it is not partly
    // covered by them. The centring check further down uses the full screen geometry instead.
    const wxRect area = wxDisplay(w).GetClientArea();
    EXPECT_LE(w->GetSize().x, area.width);
    EXPECT_LE(w->GetSize().y, area.height);
    // Every control the user can reach, on screen, within the client area.
    const wxRect client(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize());
    int seen = 0;
    // A std::function, because the lambda calls itself to walk down the window tree and a plain
    // auto variable cannot be used in its own initialiser. Rectangles are compared in screen
    // coordinates, since a child's own position is relative to its direct parent and would mean
    // something different at each depth.
    std::function<void(wxWindow*)> check = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            // Skipping a window also skips everything below it, so the contents of a hidden panel
            // are not checked. Top-level children have their own place on screen and need not lie
            // inside the frame.
            if (!child->IsShown() || child->IsTopLevel()) continue;
            // The frame's own bars lie around its client area.
            if (child == w->GetStatusBar() || child == w->GetMenuBar()) continue;
            SCOPED_TRACE(std::string(child->GetName().utf8_str()) + " " +
                         std::string(child->GetLabel().utf8_str()));
            EXPECT_TRUE(client.Contains(child->GetScreenRect()))
                << "at " << child->GetScreenRect().x << "," << child->GetScreenRect().y << " "
                << child->GetScreenRect().width << "x" << child->GetScreenRect().height
                << ", window " << client.x << "," << client.y << " " << client.width << "x"
                << client.height;
            ++seen;
            check(child);
        }
    };
    check(w);
    // Keeps the walk from passing because it visited next to nothing. The control panel, the
    // slider, the range strip and the 28 visible row items already make 31.
    EXPECT_GT(seen, 30);
    // Room for the picture too, not a strip.
    EXPECT_GE(w->m_canvas->GetClientSize().y, w->m_canvas->FromDIP(150));
    const wxRect screen = wxDisplay(w).GetGeometry();
    const wxRect rect = w->GetRect();
    // On a screen 1920 wide starting at 0, a window 1000 wide should start at (1920 - 1000) / 2 =
    // 460. The tolerance of 1 absorbs rounding when the difference is odd.
    EXPECT_NEAR(rect.x, screen.x + (screen.width - rect.width) / 2, 1);
    EXPECT_NEAR(rect.y, screen.y + (screen.height - rect.height) / 2, 1);
    EXPECT_EQ(EditorWindow::Get(), w);
    EXPECT_EQ(w->GetVideoHandle(), nullptr);
    EXPECT_FALSE(w->m_timer->IsRunning());
    EXPECT_EQ(w->Model().Clock().position, 0.0);
    EXPECT_EQ(w->Model().Clock().beatPeriod, 0.0);
    EXPECT_EQ(w->Model().Clock().tapCount, 0.0);
}

// Catches a pane with the wrong name, content, dock, order or properties.
TEST_F(LayoutTest, PanesAreNamedDockedAndShaped) {
    EditorWindow* w = MakeWindow();
    // Listed in the order in which the manager holds its panes, because the loop compares by index
    // as well as by name. onlyBottom marks the pane that is fixed to the bottom edge.
    const struct {
        const char* name;
        int contentId;
        int dock;
        bool onlyBottom;
    } panes[] = {{"Pane1", 10002, wxAUI_DOCK_CENTER, false},
                 {"Pane2", 10003, wxAUI_DOCK_BOTTOM, true},
                 {"Pane4", 10013, wxAUI_DOCK_RIGHT, false},
                 {"ID_PANEL2", 10011, wxAUI_DOCK_RIGHT, false}};
    const wxAuiPaneInfoArray& all = w->m_auiManager.GetAllPanes();
    // Fatal, because the loop indexes the array up to 3.
    ASSERT_EQ(all.GetCount(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto& p = panes[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(all[i].name, p.name);
        // GetPane returns an invalid pane info for an unknown name, not null, so IsOk has to be
        // checked before pane.window is used.
        const wxAuiPaneInfo& pane = w->m_auiManager.GetPane(p.name);
        ASSERT_TRUE(pane.IsOk());
        EXPECT_EQ(pane.window->GetId(), p.contentId);
        EXPECT_EQ(pane.window->GetName(), "panel");
        EXPECT_EQ(pane.dock_direction, p.dock);
        EXPECT_FALSE(pane.HasCaption());
        EXPECT_FALSE(pane.HasCloseButton());
        EXPECT_FALSE(pane.IsFloating());
        EXPECT_FALSE(pane.IsFloatable());
        EXPECT_TRUE(pane.IsResizable());
        EXPECT_TRUE(pane.HasBorder());
        // For "Pane2" onlyBottom is true, so it must be immovable and refuse the top, left and
        // right docks. For the other three the same expressions demand the opposite. Docking at
        // the bottom is allowed for all four.
        EXPECT_EQ(pane.IsMovable(), !p.onlyBottom);
        EXPECT_TRUE(pane.IsBottomDockable());
        EXPECT_EQ(pane.IsTopDockable(), !p.onlyBottom);
        EXPECT_EQ(pane.IsLeftDockable(), !p.onlyBottom);
        EXPECT_EQ(pane.IsRightDockable(), !p.onlyBottom);
        EXPECT_TRUE(pane.IsShown());
        // The minimum comes from the content's sizer, so controls added to a panel must raise the
        // pane's minimum too; otherwise the pane could be dragged too small for them.
        EXPECT_EQ(pane.min_size, pane.window->GetSizer()->GetMinSize());
        EXPECT_GT(pane.best_size.x, 0);
    }
    EXPECT_EQ(w->m_auiManager.GetManagedWindow(), w);
    // The cast gives both sides the same signedness, as GetFlags returns an unsigned value.
    EXPECT_EQ(w->m_auiManager.GetFlags(), static_cast<unsigned>(wxAUI_MGR_DEFAULT));
    EXPECT_EQ(w->m_auiManager.GetPane("Pane4").window, w->m_sequencePanel);
    EXPECT_EQ(w->m_auiManager.GetPane("ID_PANEL2").window, w->m_propertyPanel);

    // The canvas fills the centre panel.
    wxWindow* centre = wxWindow::FindWindowById(10002, w);
    ASSERT_EQ(centre->GetSizer()->GetItemCount(), 1u);
    EXPECT_EQ(centre->GetSizer()->GetItem(size_t{0})->GetWindow(), w->m_canvas);
    // In a box sizer, proportion 1 on the only item gives it all the spare room along the sizer's
    // direction.
    EXPECT_EQ(centre->GetSizer()->GetItem(size_t{0})->GetProportion(), 1);
    EXPECT_EQ(w->m_canvas->GetId(), 10006);
    EXPECT_EQ(w->m_canvas->GetName(), "GLCanvas");
    EXPECT_TRUE(w->m_canvas->HasFlag(wxBORDER_NONE));

    // The side panels' contents.
    wxWindow* tree = wxWindow::FindWindowById(10012, w->m_sequencePanel);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetName(), "treeCtrl");
    // The search starts at the side panel rather than the frame, so a grid that ended up in
    // another pane is not found.
    wxWindow* grid = wxWindow::FindWindowById(10014, w->m_propertyPanel);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetName(), "segmentList");
    EXPECT_TRUE(grid->HasFlag(wxBORDER_SIMPLE));
}

// Catches wrong menu titles, entries, ids, or an enabled Farneback or Prepare
// for Performance entry (both need an open clip).
TEST_F(LayoutTest, MenusCarryTheirEntries) {
    EditorWindow* w = MakeWindow();
    wxMenuBar* bar = w->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Menus are looked up by position from here on, so a menu inserted in the middle shifts every
    // index below.
    ASSERT_EQ(bar->GetMenuCount(), 6u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Edit");
    EXPECT_EQ(bar->GetMenuLabel(2), "Analysis");
    EXPECT_EQ(bar->GetMenuLabel(3), "&View");
    EXPECT_EQ(bar->GetMenuLabel(4), "&MIDI");
    EXPECT_EQ(bar->GetMenuLabel(5), "&Help");
    EXPECT_EQ(bar->GetMenu(0), w->m_fileMenu);

    wxMenu* file = bar->GetMenu(0);
    ASSERT_EQ(file->GetMenuItemCount(), 6u);  // no recent files yet
    EXPECT_EQ(file->FindItemByPosition(0)->GetId(), 10005);
    EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabel(), "&Open...");
    EXPECT_EQ(file->FindItemByPosition(1)->GetId(), 10071);
    EXPECT_EQ(file->FindItemByPosition(1)->GetItemLabel(), "Open &Next...");
    EXPECT_EQ(file->FindItemByPosition(2)->GetId(), 10072);
    EXPECT_EQ(file->FindItemByPosition(2)->GetItemLabel(), "S&witch to Next");
    // Prepare for Performance needs an open clip.
    EXPECT_EQ(file->FindItemByPosition(3)->GetId(), 10070);
    EXPECT_EQ(file->FindItemByPosition(3)->GetItemLabel(), "&Prepare for Performance...");
    // Asked of the menu bar, which finds the entry by id in whichever menu holds it.
    EXPECT_FALSE(bar->IsEnabled(10070));
    // A separator takes up a position of its own, which is why Exit is at 5.
    EXPECT_TRUE(file->FindItemByPosition(4)->IsSeparator());
    EXPECT_EQ(file->FindItemByPosition(5)->GetId(), 10026);
    EXPECT_EQ(file->FindItemByPosition(5)->GetItemLabel(), "E&xit");

    wxMenu* edit = bar->GetMenu(1);
    EXPECT_EQ(edit, w->m_editMenu);
    ASSERT_EQ(edit->GetMenuItemCount(), 4u);
    // GetItemLabel returns the raw label, with the & mnemonic and the shortcut after the tab, so
    // this line checks the shortcut as well.
    EXPECT_EQ(edit->FindItemByPosition(0)->GetItemLabel(), "&Undo\tCtrl+Z");
    EXPECT_EQ(edit->FindItemByPosition(1)->GetItemLabel(), "&Redo\tCtrl+Shift+Z");
    // GetSubMenu is null for an ordinary entry, so the check that follows also proves that this
    // one opens a submenu.
    wxMenu* shapes = edit->FindItemByPosition(3)->GetSubMenu();
    ASSERT_NE(shapes, nullptr);
    std::vector<std::string> shapeLabels;
    // GetItemLabelText strips mnemonics and shortcuts, unlike GetItemLabel above; a changed
    // mnemonic in this submenu would not fail the test.
    for (wxMenuItem* item : shapes->GetMenuItems())
        shapeLabels.push_back(item->GetItemLabelText().ToStdString());
    EXPECT_EQ(shapeLabels, (std::vector<std::string>{"Ramp Up", "Ramp Down", "Ping-Pong", "Hold",
                                                     "Steps...", "Random", "Reset to Linear"}));

    wxMenu* analysis = bar->GetMenu(2);
    ASSERT_EQ(analysis->GetMenuItemCount(), 1u);
    EXPECT_EQ(analysis->FindItemByPosition(0)->GetId(), 10008);
    EXPECT_EQ(analysis->FindItemByPosition(0)->GetItemLabel(), "Farneback");
    EXPECT_FALSE(bar->IsEnabled(10008));

    wxMenu* view = bar->GetMenu(3);
    ASSERT_EQ(view->GetMenuItemCount(), 2u);
    EXPECT_EQ(view->FindItemByPosition(0)->GetItemLabel(), "&Output Window");
    // Checks that the entry is of the tick kind, not whether it is ticked.
    EXPECT_TRUE(view->FindItemByPosition(0)->IsCheckable());
    EXPECT_EQ(view->FindItemByPosition(1)->GetItemLabel(), "&Full Screen Output");

    wxMenu* help = bar->GetMenu(5);
    ASSERT_EQ(help->GetMenuItemCount(), 2u);
    EXPECT_EQ(help->FindItemByPosition(0)->GetId(), 10060);
    EXPECT_EQ(help->FindItemByPosition(0)->GetItemLabel(), "&Keys and Mouse");
    EXPECT_EQ(help->FindItemByPosition(1)->GetId(), 10004);
    EXPECT_EQ(help->FindItemByPosition(1)->GetItemLabel(), "&About...");
    // A menu entry's help string is what a wxFrame shows in its status bar while the entry is
    // highlighted; these four have none.
    for (int id : {10005, 10026, 10008, 10004}) EXPECT_TRUE(bar->FindItem(id)->GetHelp().empty());
}

// Catches a status bar with the wrong id, name, style or field count.
TEST_F(LayoutTest, StatusBarHasThreeFields) {
    EditorWindow* w = MakeWindow();
    wxStatusBar* bar = w->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetId(), 10001);
    EXPECT_EQ(bar->GetName(), "statusBar");
    EXPECT_EQ(bar->GetFieldsCount(), 3);  // messages, Link, the stream's trouble
    EXPECT_TRUE(bar->HasFlag(wxSTB_SIZEGRIP));
}

// Catches "{" and "}" computing the wrong selection range, above all when
// the slider lies outside the current range.
TEST_F(LayoutTest, RangeButtonsSetTheSelectionAroundTheSliderValue) {
    EditorWindow* w = MakeWindow();
    // Each button is tried once with the slider inside the range and once beyond the far mark. In
    // the second kind the range collapses to a single frame instead of turning round: "{" at 70 on
    // the range 10 to 50 gives 70 to 70, not 70 to 50.
    const struct {
        int selStart, selEnd, value;
        int button;
        int wantStart, wantEnd;
    } cases[] = {
        {10, 50, 30, 10009, 30, 50},  // "{" inside the range moves the start
        {10, 50, 70, 10009, 70, 70},  // "{" beyond the end moves both ends
        {10, 50, 30, 10010, 10, 30},  // "}" inside the range moves the end
        {10, 50, 5, 10010, 5, 5},     // "}" before the start moves both ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.button << " at " << c.value);
        // The range before, marked as the buttons mark it.
        w->Model().SetFrame(c.selEnd);
        // The marks carry over from the case before. Going into the third case the range is 70 to
        // 70: marking the end at 50 lies before the start and moves both to 50, then marking the
        // start at 10 gives 10 to 50.
        w->Model().MarkRangeEnd();
        w->Model().SetFrame(c.selStart);
        w->Model().MarkRangeStart();
        // Fatal, because the expected result means nothing unless the starting range is exactly
        // the one in the table.
        ASSERT_EQ(w->Model().RangeStart(), c.selStart);
        ASSERT_EQ(w->Model().RangeEnd(), c.selEnd);
        w->Model().SetFrame(c.value);
        // Sent as a button event rather than by calling the model, so the link from button to
        // handler is tested along with the range rule.
        Click(wxWindow::FindWindowById(c.button, w), wxEVT_BUTTON);
        EXPECT_EQ(w->Model().RangeStart(), c.wantStart);
        EXPECT_EQ(w->Model().RangeEnd(), c.wantEnd);
        // The slider shows the model's range.
        EXPECT_EQ(w->m_positionSlider->GetSelStart(), c.wantStart);
        EXPECT_EQ(w->m_positionSlider->GetSelEnd(), c.wantEnd);
    }
}

// Catches ">" leaving the position controls usable while playing, or
// disabling the option controls.
TEST_F(LayoutTest, PlayToggleLocksThePositionControlsOnly) {
    EditorWindow* w = MakeWindow();
    // The order matters: the second pass starts with the controls locked by the first, so it
    // proves that releasing the toggle unlocks them again.
    for (bool playing : {true, false}) {
        w->m_playToggle->SetValue(playing);
        // SetValue changes the toggle without sending an event, so the event has to be delivered
        // separately for the handler to run.
        Click(w->m_playToggle, wxEVT_TOGGLEBUTTON);
        EXPECT_EQ(w->m_positionSlider->IsEnabled(), !playing);
        EXPECT_EQ(w->m_rangeStartButton->IsEnabled(), !playing);
        EXPECT_EQ(w->m_rangeEndButton->IsEnabled(), !playing);
        // Expected true in both passes, unlike the three position controls, whose state follows
        // the toggle.
        EXPECT_TRUE(w->m_setYCheck->IsEnabled());
        EXPECT_TRUE(w->m_lengthChoice->IsEnabled());
    }
}

// Catches an About box with wrong or missing fields, or one that is not
// shown modally.
TEST_F(LayoutTest, AboutBoxShowsNameVersionAuthorAndAddress) {
    // Built by a static function, so the fields can be read without a window or an open dialog.
    const wxAboutDialogInfo info = EditorWindow::BuildAboutInfo();
    EXPECT_EQ(info.GetName(), "Tamber");
    EXPECT_EQ(info.GetVersion(), "0.1.0");
    EXPECT_EQ(info.GetDescription(), "A real-time video sequencer");
    ASSERT_EQ(info.GetDevelopers().size(), 1u);
    EXPECT_EQ(info.GetDevelopers()[0], "The Tamber developers");
    EXPECT_EQ(info.GetWebSiteURL(), "https://tamber.invalid/");
    // wxAboutDialogInfo uses the address as the description when none is given, so the two are
    // equal here.
    EXPECT_EQ(info.GetWebSiteDescription(), "https://tamber.invalid/");
    EXPECT_FALSE(info.HasCopyright());
    EXPECT_FALSE(info.HasIcon());
    EXPECT_FALSE(info.HasLicence());

    EditorWindow* w = MakeWindow();
    // Has to exist before the event is sent: a modal dialog does not return until something ends
    // it, and the test would hang at ProcessEvent.
    DialogAnswer answer([](wxDialog*) { return wxID_OK; });
    wxCommandEvent about(wxEVT_MENU, 10004);
    // ProcessEvent runs the handler before it returns, so the count is final on the next line.
    // Exactly 1 rules out both a missing dialog and a second one.
    w->GetEventHandler()->ProcessEvent(about);
    EXPECT_EQ(answer.count, 1);
}
