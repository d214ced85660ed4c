#include "EditorWindow.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "Accessibility.h"
#include "ClockSource.h"
#include "Commands.h"
#include "FileNames.h"
#include "ConfigNumber.h"
#include "GtkTopLevel.h"
#include "EditorApp.h"
#include "PositionSlider.h"
#include "VideoDropTarget.h"
#include "StageControls.h"
#include "WindowIds.h"
#include "display/Canvas.h"
#include "kestrine.h"
#include "movira.h"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

using namespace window_ids;

namespace {

constexpr int kRecentFileCount = 9;

// A remembered normal size is never taken below this: the window must come
// up usable whatever an earlier run left behind.
const wxSize kMinNormalSize(320, 240);
// Remembered positions and sizes beyond this are damage, not a screen.
constexpr long long kMaxGeometry = 1000000;

// The docking manager keeps its docks to itself; the window reaches them to
// keep the canvas from being squeezed out by wide side panes.
struct DockAccess : wxAuiManager {
    using wxAuiManager::m_docks;
};

// One row of controls, left to right. Unlike a box sizer it never squeezes
// a control below its smallest size when the window is narrower than the
// row (GTK cannot draw a control that small, and says so on every layout):
// the row runs past the pane's edge instead.
class ControlRow : public wxFlexGridSizer {
public:
    ControlRow() : wxFlexGridSizer(1, 0, 0, 0) {}
};

// Labels share the toolkit's static-text id.
wxStaticText* AddLabel(wxWindow* parent, wxSizer* row, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return label;
}

wxCheckBox* AddCheck(wxWindow* parent, wxSizer* row, int id, bool ticked) {
    auto* check = new wxCheckBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    check->SetValue(ticked);
    row->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return check;
}

wxButton* AddButton(wxWindow* parent, wxSizer* row, int id, const wxString& label, long style) {
    auto* button = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, style,
                                wxDefaultValidator, "button");
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return button;
}

wxChoice* AddChoice(wxWindow* parent, wxSizer* row, int id, const wxArrayString& items,
                    int selection) {
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, items, 0,
                                wxDefaultValidator, "choice");
    choice->SetSelection(selection);
    row->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return choice;
}

wxSpinCtrl* AddSpin(wxWindow* parent, wxSizer* row, int id, const wxString& text, int min, int max,
                    int value) {
    auto* spin = new wxSpinCtrl(parent, id, text, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                min, max, value, "wxSpinCtrl");
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return spin;
}

// What each control of the bottom pane does, for its tooltip, its
// accessible description and Help > Keys and Mouse; with the command it
// gives, whose keys (if any) the text names.
struct ControlHelp {
    int id;
    const char* command;  // null: none
    const char* text;
};

const ControlHelp kControlHelp[] = {
    {ID_POSITION_SLIDER, "position",
     wxTRANSLATE("Frame position: the frame shown while stopped. The range set with { and } "
                 "is drawn under it.")},
    {ID_RANGE_START, "rangestart",
     wxTRANSLATE("{: the slider's range starts at its value (while stopped).")},
    {ID_RANGE_END, "rangeend",
     wxTRANSLATE("}: the slider's range ends at its value (while stopped).")},
    {ID_PLAY, "play",
     wxTRANSLATE("Play / stop: down plays the clip through the current sequence.")},
    {ID_BEAT, "tap", wxTRANSLATE("Tap the beat: five taps set the tempo, more refine it.")},
    {ID_CLEAR_BEAT, "clearbeat",
     wxTRANSLATE("Forget the tapped tempo: the sequence runs over the clip's own duration again.")},
    {ID_BPM, "bpm",
     wxTRANSLATE("Tempo in BPM: type 20 to 999 and press Enter to set it as taps would; "
                 "Esc leaves the field.")},
    {ID_SET_Y, nullptr,
     wxTRANSLATE("Set Y: a drag on the picture also sets the clip position (the height) of the "
                 "steps it crosses.")},
    {ID_INTERPOLATION, nullptr,
     wxTRANSLATE("Interpolation: how a drag's segments run between their ends; No Change keeps "
                 "each step's own.")},
    {ID_LENGTH, nullptr,
     wxTRANSLATE("Length: how many segments a drag makes across the sequence (with Set Len).")},
    {ID_SET_LENGTH, nullptr,
     wxTRANSLATE("Set Len: a drag makes segments of the chosen Length; unticked it only edits "
                 "the segments there are.")},
    {ID_LOOP, "loop",
     wxTRANSLATE("Loop: the end of the sequence joins its start, so it loops without a jump.")},
    {ID_RANDOM, nullptr, wxTRANSLATE("Random: marks the steps a drag edits as random.")},
    {ID_BEAT_COUNT, "beatcount",
     wxTRANSLATE("Beat Count: beats in one run through the sequence at the tapped tempo.")},
    {ID_PORT, nullptr, wxTRANSLATE("Port: the stream's channel number, 0 to 65535.")},
    {ID_STREAM, "stream",
     wxTRANSLATE("Stream: hands every shown frame to other programs on the Port's channel.")},
};

// The control's text with the keys that give its command.
wxString HelpOf(const ControlHelp& help) {
    wxString text = wxGetTranslation(help.text);
    const wxString keys = help.command ? StageControls::KeysOf(help.command) : wxString();
    if (!keys.empty()) text += wxString::Format(_(" Key: %s."), keys);
    return text;
}

// Every control of the bottom pane explained; a label says what its
// control does too, for a pointer that rests on it.
void DescribeControls(wxWindow* panel) {
    for (const ControlHelp& help : kControlHelp) {
        wxWindow* control = wxWindow::FindWindowById(help.id, panel);
        if (!control) continue;
        const wxString text = HelpOf(help);
        accessibility::Describe(control, text);
        wxSizer* row = control->GetContainingSizer();
        if (!row) continue;
        wxWindow* before = nullptr;
        for (wxSizerItem* item : row->GetChildren()) {
            if (item->GetWindow() == control) break;
            before = item->GetWindow();
        }
        if (auto* label = dynamic_cast<wxStaticText*>(before)) label->SetToolTip(text);
    }
}

// Panes with a plain panel: best size is what the sizer fits the panel to.
wxAuiPaneInfo FittedPane(wxWindow* content, const wxString& name) {
    wxSizer* sizer = content->GetSizer();
    const wxSize best = sizer->Fit(content);
    return wxAuiPaneInfo()
        .Name(name)
        .CaptionVisible(false)
        .CloseButton(false)
        .Floatable(false)
        .Resizable(true)
        .PaneBorder(true)
        .BestSize(best)
        .MinSize(sizer->GetMinSize());
}

// GTK cannot draw a scroll bar shorter (or narrower) than its slider and
// margins, and says so on every layout. The side panes share the height
// beside the control rows; in a short window their lists go without scroll
// bars (the wheel and the keys still scroll them) until there is room again.
constexpr int kLeastScrollBarLength = 72;

void DropScrollBarsWhenCramped(wxWindow* pane) {
    // Decided from the pane's size, before its sizer hands the size on: the
    // list's own size event comes after GTK has laid the list out.
    pane->Bind(wxEVT_SIZE, [pane](wxSizeEvent& event) {
        event.Skip();
        const wxSize room = pane->GetClientSize();
        const int least = pane->FromDIP(kLeastScrollBarLength);
        for (wxWindow* child : pane->GetChildren()) {
            if (auto* list = dynamic_cast<wxScrollHelper*>(child))
                list->ShowScrollbars(room.x < least ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                                     room.y < least ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
            else
                gtktoplevel::ShowScrollBars(child, room.x >= least, room.y >= least);
        }
    });
}

}  // namespace

EditorWindow::EditorWindow(const wxString& title, const wxSize& size)
    : m_auiManager(nullptr, wxAUI_MGR_DEFAULT),
      m_fileMenu(nullptr),
      m_canvas(nullptr),
      m_positionSlider(nullptr),
      m_rangeStartButton(nullptr),
      m_rangeEndButton(nullptr),
      m_playToggle(nullptr),
      m_bpmText(nullptr),
      m_setYCheck(nullptr),
      m_interpolationChoice(nullptr),
      m_lengthChoice(nullptr),
      m_setLengthCheck(nullptr),
      m_loopCheck(nullptr),
      m_randomCheck(nullptr),
      m_beatCountSpin(nullptr),
      m_portSpin(nullptr),
      m_streamCheck(nullptr),
      m_sequencePanel(nullptr),
      m_propertyPanel(nullptr),
      m_performance(std::make_unique<Performance>()),
      m_timer(std::make_unique<wxTimer>(this, wxID_ANY)),
      m_fileHistory(kRecentFileCount, ID_RECENT_FIRST),
      m_perf(*m_performance),
      m_baseTitle(title) {
    m_perf.AddListener(this);
    Create(nullptr, ID_FRAME, title, wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, "frame");

    m_auiManager.SetManagedWindow(this);
    BuildMenuBar();

    BuildCanvasPane();
    BuildControlPane();
    BuildStatusBar();
    BuildSidePanes();
    m_auiManager.Update();

    FindWindow(ID_BEAT)->Bind(wxEVT_LEFT_DOWN, &EditorWindow::OnBeatTap, this);
    // A video dropped anywhere on the window opens; after the drop has
    // finished, so the drag source is not kept waiting while it loads.
    SetDropTarget(new VideoDropTarget(
        [this](const wxString& path) { CallAfter([this, path] { OpenVideo(path.wc_str()); }); }));

    Centre(wxBOTH);
    const bool remembered = ApplyRememberedGeometry();
    m_normalRect = GetRect();

    wxConfigBase* config = EditorApp::Get()->GetConfig();
    // Written as 0 or 1; the toolkit's own reading of a flag logs a warning
    // for any other number.
    Maximize(ReadNumberSetting(*config, "Maximised", 0, 1, 0) == 1);

    wxString layout;
    if (config->Read("AUI", &layout)) {
        // No pane can be closed or hidden from the window, so a layout that
        // hides one (or does not parse) is damaged: it would leave the window
        // without its canvas or controls for good. The built layout stays.
        const wxString built = m_auiManager.SavePerspective();
        if (!m_auiManager.LoadPerspective(layout, false) || !AllPanesShown())
            m_auiManager.LoadPerspective(built, false);
        m_auiManager.Update();
        // Side panes widened in a maximised window (or on a larger screen)
        // must not crush the canvas of a smaller one.
        KeepCanvasUsable();
    }

    m_fileHistory.Load(*config);
    m_fileHistory.UseMenu(m_fileMenu);
    m_fileHistory.AddFilesToMenu();

    // The controls show the model from the start.
    FrameRangeChanged(m_perf.FrameMin(), m_perf.FrameMax());
    FrameChanged(m_perf.Frame());

    m_stage = std::make_unique<StageControls>(*this, m_perf);
    // Sized once every control is there (the stage controls add theirs).
    if (!remembered) FitFirstStart();
}

EditorWindow::~EditorWindow() {
    WriteNormalGeometry();
    m_stage.reset();
    m_timer.reset();
    m_paceTimer.reset();
    // The decoder and the stream's encoder go.
    m_engine.reset();
    FrameAhead::ReapRetired(true);
    // The video closes, the stores are saved and closed.
    m_perf.RemoveListener(this);
    m_performance.reset();
    m_auiManager.UnInit();
}

bool EditorWindow::AllPanesShown() {
    const wxAuiPaneInfoArray& panes = m_auiManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (!panes[i].IsShown()) return false;
    return true;
}

EditorWindow* EditorWindow::Get() {
    return wxTheApp ? dynamic_cast<EditorWindow*>(wxTheApp->GetTopWindow()) : nullptr;
}

void EditorWindow::BuildMenuBar() {
    auto* menuBar = new wxMenuBar;

    m_fileMenu = new wxMenu;
    m_fileMenu->Append(ID_OPEN, _("&Open..."), wxEmptyString, wxITEM_NORMAL);
    m_fileMenu->Append(ID_OPEN_NEXT, _("Open &Next..."),
                       _("Opens a clip beside the playing one, for a switch without a gap"),
                       wxITEM_NORMAL);
    m_fileMenu->Append(ID_SWITCH_NEXT, _("S&witch to Next"),
                       _("The clip opened next takes the open one's place"), wxITEM_NORMAL);
    m_fileMenu->Append(ID_PREPARE, _("&Prepare for Performance..."), wxEmptyString, wxITEM_NORMAL);
    m_fileMenu->Enable(ID_PREPARE, false);
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_EXIT, _("E&xit"), wxEmptyString, wxITEM_NORMAL);
    menuBar->Append(m_fileMenu, _("&File"));
    BuildEditMenu(menuBar);

    auto* analysisMenu = new wxMenu;
    analysisMenu->Append(ID_FARNEBACK, _("Farneback"), wxEmptyString, wxITEM_NORMAL);
    analysisMenu->Enable(ID_FARNEBACK, false);
    menuBar->Append(analysisMenu, _("Analysis"));

    auto* helpMenu = new wxMenu;
    helpMenu->Append(ID_KEYS_AND_MOUSE, _("&Keys and Mouse"), wxEmptyString, wxITEM_NORMAL);
    helpMenu->Append(ID_ABOUT, _("&About..."), wxEmptyString, wxITEM_NORMAL);
    menuBar->Append(helpMenu, _("&Help"));

    SetMenuBar(menuBar);
}

void EditorWindow::BuildCanvasPane() {
    auto* panel = new wxPanel(this, ID_CANVAS_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    m_canvas = new Canvas(panel, wxSize(100, 100), m_perf);
    sizer->Add(m_canvas, 1, wxEXPAND | wxALL, 0);
    m_auiManager.AddPane(panel, FittedPane(panel, "Pane1").Centre().Dockable(true).Movable(true));
}

void EditorWindow::BuildControlPane() {
    auto* panel = new wxPanel(this, ID_CONTROL_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);

    auto* slider = new PositionSlider(panel, ID_POSITION_SLIDER);
    slider->Bind(wxEVT_SLIDER, &EditorWindow::OnSliderMoved, this);
    m_positionSlider = slider;
    sizer->Add(m_positionSlider, 0, wxGROW | wxLEFT | wxRIGHT | wxTOP, 5);
    // The range of "{" and "}", right under the track.
    sizer->Add(slider->MakeRangeStrip(panel), 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* row1 = new ControlRow();
    sizer->Add(row1, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    m_rangeStartButton = AddButton(panel, row1, ID_RANGE_START, _("{"), wxBU_EXACTFIT);
    m_rangeEndButton = AddButton(panel, row1, ID_RANGE_END, _("}"), wxBU_EXACTFIT);
    m_playToggle = new wxToggleButton(panel, ID_PLAY, _(">"), wxDefaultPosition, wxDefaultSize,
                                      wxBU_EXACTFIT, wxDefaultValidator, "check");
    m_playToggle->SetValue(false);
    row1->Add(m_playToggle, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    AddButton(panel, row1, ID_BEAT, _("BEAT"), 0);
    AddButton(panel, row1, ID_CLEAR_BEAT, _("Clear Beat"), 0);
    m_bpmText = new wxTextCtrl(panel, ID_BPM, _("0.0"), wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    m_bpmText->SetMaxLength(6);
    m_bpmText->Bind(wxEVT_TEXT_ENTER, &EditorWindow::OnTempoEntered, this);
    m_bpmText->Bind(wxEVT_KILL_FOCUS, &EditorWindow::OnTempoFocusLost, this);
    row1->Add(m_bpmText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Assistive technology reads the tempo field by this name: its only
    // label is what it shows.
    accessibility::SetName(m_bpmText, _("Tempo (BPM)"));
    wxStaticText* label = AddLabel(panel, row1, _("Set Y:"));
    m_setYCheck = AddCheck(panel, row1, ID_SET_Y, true);
    accessibility::TieLabel(label, m_setYCheck);
    label = AddLabel(panel, row1, _("Interpolation:"));
    wxArrayString interpolations;
    for (const char* item : {"No Change", "None", "Linear", "Cosine", "Cubic", "Hermite"})
        interpolations.Add(wxGetTranslation(item));
    m_interpolationChoice = AddChoice(panel, row1, ID_INTERPOLATION, interpolations, 2);
    accessibility::TieLabel(label, m_interpolationChoice);
    label = AddLabel(panel, row1, _("Length:"));
    wxArrayString lengths;
    for (const char* item : {"1", "2", "4", "8", "16", "32"}) lengths.Add(wxGetTranslation(item));
    m_lengthChoice = AddChoice(panel, row1, ID_LENGTH, lengths, 5);
    accessibility::TieLabel(label, m_lengthChoice);

    auto* row2 = new ControlRow();
    sizer->Add(row2, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    label = AddLabel(panel, row2, _("Set Len:"));
    m_setLengthCheck = AddCheck(panel, row2, ID_SET_LENGTH, true);
    accessibility::TieLabel(label, m_setLengthCheck);
    label = AddLabel(panel, row2, _("Loop:"));
    m_loopCheck = AddCheck(panel, row2, ID_LOOP, false);
    accessibility::TieLabel(label, m_loopCheck);
    // Kept for the drag editing, which reads it, but out of the user's reach.
    label = AddLabel(panel, row2, _("Random:"));
    label->Show(false);
    m_randomCheck = AddCheck(panel, row2, ID_RANDOM, false);
    m_randomCheck->Show(false);
    m_randomCheck->Enable(false);
    accessibility::TieLabel(label, m_randomCheck);
    label = AddLabel(panel, row2, _("Beat Count:"));
    m_beatCountSpin = AddSpin(panel, row2, ID_BEAT_COUNT, _("8"), 1, 100, 8);
    accessibility::TieLabel(label, m_beatCountSpin);
    label = AddLabel(panel, row2, _("Port:"));
    m_portSpin = AddSpin(panel, row2, ID_PORT, _("0"), 0, 65535, 0);
    accessibility::TieLabel(label, m_portSpin);
    label = AddLabel(panel, row2, _("Stream:"));
    m_streamCheck = AddCheck(panel, row2, ID_STREAM, false);
    accessibility::TieLabel(label, m_streamCheck);

    DescribeControls(panel);

    // Each option control's change is the model's action.
    for (wxCheckBox* check : {m_setYCheck, m_setLengthCheck, m_loopCheck, m_randomCheck})
        check->Bind(wxEVT_CHECKBOX, &EditorWindow::OnOptionChanged, this);
    m_interpolationChoice->Bind(wxEVT_CHOICE, &EditorWindow::OnOptionChanged, this);
    m_lengthChoice->Bind(wxEVT_CHOICE, &EditorWindow::OnOptionChanged, this);
    m_beatCountSpin->Bind(wxEVT_SPINCTRL, &EditorWindow::OnNumberChanged, this);
    m_portSpin->Bind(wxEVT_SPINCTRL, &EditorWindow::OnNumberChanged, this);

    m_auiManager.AddPane(panel, FittedPane(panel, "Pane2")
                                    .Bottom()
                                    .BottomDockable(true)
                                    .TopDockable(false)
                                    .LeftDockable(false)
                                    .RightDockable(false)
                                    .Movable(false));
}

void EditorWindow::BuildStatusBar() {
    auto* statusBar = new wxStatusBar(this, ID_STATUSBAR, wxST_SIZEGRIP | wxNO_BORDER, "statusBar");
    statusBar->SetFieldsCount(kStreamStatusField + 1);
    SetStatusBar(statusBar);
}

void EditorWindow::BuildSidePanes() {
    m_sequencePanel = new SequencePanel(this, m_perf);
    m_auiManager.AddPane(m_sequencePanel,
                         FittedPane(m_sequencePanel, "Pane4").Right().Dockable(true).Movable(true));
    m_propertyPanel = new PropertyPanel(this, m_perf);
    // As wide as its columns, so that no cell needs scrolling to be clicked;
    // it may still be made narrower.
    wxAuiPaneInfo properties = FittedPane(m_propertyPanel, "ID_PANEL2");
    properties.best_size.x = std::max(properties.best_size.x, m_propertyPanel->ColumnsWidth());
    m_auiManager.AddPane(m_propertyPanel, properties.Right().Dockable(true).Movable(true));
    DropScrollBarsWhenCramped(m_sequencePanel);
    DropScrollBarsWhenCramped(m_propertyPanel);
}

void EditorWindow::OnClose(wxCloseEvent& event) {
    wxConfigBase* config = EditorApp::Get()->GetConfig();
    config->Write("AUI", m_auiManager.SavePerspective());
    // The toolkit reports maximising but not restoring; without this a window
    // restored before closing would come back maximised.
    config->Write("Maximised", IsMaximized());
    m_timer->Stop();
    event.Skip();
}

void EditorWindow::OnMaximize(wxMaximizeEvent&) {
    EditorApp::Get()->GetConfig()->Write("Maximised", IsMaximized());
    m_wasMaximised = IsMaximized();
}

void EditorWindow::OnSize(wxSizeEvent& event) {
    // The docking manager lays the panes out in its own handler, before this
    // one (it sits in front of the frame's handlers).
    event.Skip();
    TrackNormalGeometry();
    KeepCanvasUsable();
}

void EditorWindow::OnMove(wxMoveEvent& event) {
    event.Skip();
    TrackNormalGeometry();
}

bool EditorWindow::Show(bool show) {
    if (show) gtktoplevel::PrepareFirstShow(this);
    return wxFrame::Show(show);
}

void EditorWindow::TrackNormalGeometry() {
    if (!IsShownOnScreen() || IsIconized() || IsFullScreen()) return;
    if (IsMaximized()) {
        m_wasMaximised = true;
        m_placePending = false;
        return;
    }
    const wxRect rect = GetRect();
    if (m_placePending) {
        // The window manager places a new window as it likes (GTK hands it
        // no usable position before the window is shown): now it is shown,
        // it goes where it was put.
        m_placePending = false;
        const wxPoint place = m_normalRect.GetPosition();
        // The size it came up at is its normal one: under load the first
        // event may already carry GTK's last adjustment of it, and no other
        // would follow to tell it.
        if (rect.width >= kMinNormalSize.x && rect.height >= kMinNormalSize.y)
            m_normalRect.SetSize(rect.GetSize());
        CallAfter([this, place] {
            if (!IsMaximized() && !IsIconized()) gtktoplevel::Move(this, place.x, place.y);
        });
        return;
    }
    if (m_wasMaximised) {
        // Just restored. A window that came up maximised never had a normal
        // size on screen, and GTK lets the window manager restore it to the
        // smallest it can be (its menu bar): it gets the remembered one.
        m_wasMaximised = false;
        const wxRect normal = m_normalRect;
        if (rect != normal)
            CallAfter([this, normal] {
                if (!IsMaximized() && !IsIconized()) SetSize(normal);
            });
        return;
    }
    // GTK passes through tiny sizes while it maps a window that is to be
    // maximised; they are nobody's choice.
    if (rect.width < kMinNormalSize.x || rect.height < kMinNormalSize.y) return;
    m_normalRect = rect;
}

bool EditorWindow::ApplyRememberedGeometry() {
    wxConfigBase* config = EditorApp::Get()->GetConfig();
    // Far beyond any screen, but never where the sums below wrap. One value
    // refused, and the window opens as on a first start.
    const char* const keys[] = {"NormalX", "NormalY", "NormalWidth", "NormalHeight"};
    const long long lowest[] = {-kMaxGeometry, -kMaxGeometry, 0, 0};
    long long values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::optional<long long> value =
            ReadNumberSetting(*config, keys[i], lowest[i], kMaxGeometry, "the default geometry");
        if (!value) return false;
        values[i] = *value;
    }
    // On the screen it was on if that is still there, otherwise centred on
    // the first; never larger than the screen's work area, never too small
    // to use.
    wxRect rect(static_cast<int>(values[0]), static_cast<int>(values[1]),
                static_cast<int>(values[2]), static_cast<int>(values[3]));
    int index = wxDisplay::GetFromPoint(rect.GetPosition() + rect.GetSize() / 2);
    if (index == wxNOT_FOUND) index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    rect.width = std::clamp(rect.width, std::min(kMinNormalSize.x, area.width), area.width);
    rect.height = std::clamp(rect.height, std::min(kMinNormalSize.y, area.height), area.height);
    if (!area.Intersects(rect)) rect = rect.CentreIn(area);
    SetSize(rect);
    return true;
}

void EditorWindow::FitFirstStart() {
    // The bottom pane spans the window; the canvas and the side panes (one
    // dock, stacked) share the height above it. GTK's controls are larger
    // than any fixed first size could know.
    const wxAuiPaneInfo& controls = m_auiManager.GetPane("Pane2");
    const wxAuiPaneInfo& tree = m_auiManager.GetPane("Pane4");
    const wxAuiPaneInfo& properties = m_auiManager.GetPane("ID_PANEL2");
    wxAuiDockArt* art = m_auiManager.GetArtProvider();
    const int sash = art->GetMetric(wxAUI_DOCKART_SASH_SIZE);
    const int border = 2 * art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
    const wxSize canvas(FromDIP(kMinCanvasWidth), FromDIP(kMinCanvasWidth * 3 / 4));
    const int sideWidth = std::max(tree.best_size.x, properties.best_size.x) + border;
    const int sideHeight = tree.best_size.y + properties.best_size.y + 2 * border + sash;
    wxSize client(std::max(controls.best_size.x + border, canvas.x + border + sash + sideWidth),
                  controls.best_size.y + border + sash + std::max(canvas.y + border, sideHeight));
    // Never larger than the work area of the screen the window is on.
    int index = wxDisplay::GetFromWindow(this);
    if (index == wxNOT_FOUND) index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    SetClientSize(client);
    const wxSize frame = GetSize();
    const wxSize decoration = frame - GetClientSize();
    client.x = std::min(client.x, area.width - decoration.x);
    client.y = std::min(client.y, area.height - decoration.y);
    SetClientSize(client);
    SetSize(GetRect().CentreIn(area));
    // The side dock as wide as its widest pane wants: the manager keeps the
    // width it gave the dock in the first, smaller layout.
    wxAuiDockInfoArray& docks = m_auiManager.*(&DockAccess::m_docks);
    for (size_t i = 0; i < docks.GetCount(); ++i)
        if (docks[i].IsVertical() && !docks[i].panes.IsEmpty()) docks[i].size = sideWidth - border;
    m_auiManager.Update();
    KeepCanvasUsable();
    m_normalRect = GetRect();
}

void EditorWindow::WriteNormalGeometry() {
    EditorApp* app = EditorApp::Get();
    if (!app || !app->GetConfig() || m_normalRect.IsEmpty()) return;
    wxConfigBase* config = app->GetConfig();
    config->Write("NormalX", m_normalRect.x);
    config->Write("NormalY", m_normalRect.y);
    config->Write("NormalWidth", m_normalRect.width);
    config->Write("NormalHeight", m_normalRect.height);
}

bool EditorWindow::KeepCanvasUsable() {
    // The docks are the manager's own records; narrowing them is what a drag
    // on the sash between canvas and pane does.
    wxAuiDockInfoArray& docks = m_auiManager.*(&DockAccess::m_docks);
    const int clientWidth = GetClientSize().x;
    if (clientWidth <= 0) return false;
    const int sash = m_auiManager.GetArtProvider()->GetMetric(wxAUI_DOCKART_SASH_SIZE);
    const int canvas = std::min(kMinCanvasWidth, clientWidth / 2);
    const int room = std::max(0, clientWidth - canvas);
    int side = 0;
    for (size_t i = 0; i < docks.GetCount(); ++i)
        if (docks[i].IsVertical() && docks[i].IsOk() && !docks[i].panes.IsEmpty())
            side += docks[i].size + sash;
    if (side <= room) return false;
    for (size_t i = 0; i < docks.GetCount(); ++i) {
        wxAuiDockInfo& dock = docks[i];
        if (!dock.IsVertical() || !dock.IsOk() || dock.panes.IsEmpty()) continue;
        const double share = static_cast<double>(dock.size + sash) / side;
        dock.size = std::max(1, static_cast<int>(share * room) - sash);
        // A pane's own best width would widen the dock again.
        for (size_t p = 0; p < dock.panes.GetCount(); ++p)
            dock.panes[p]->best_size.x = std::min(dock.panes[p]->best_size.x, dock.size);
    }
    m_auiManager.Update();
    return true;
}

void EditorWindow::OnQuit(wxCommandEvent&) { Destroy(); }

void EditorWindow::OnAbout(wxCommandEvent&) {
    // The toolkit's About box is modeless on GTK; the dialog itself is shown
    // modally, as on other platforms.
    wxGenericAboutDialog dialog(BuildAboutInfo(), this);
    dialog.ShowModal();
}

wxAboutDialogInfo EditorWindow::BuildAboutInfo() {
    wxAboutDialogInfo info;
    info.SetName("Tamber");
    info.SetVersion("0.1.0");
    info.SetDescription("A real-time video sequencer");
    info.AddDeveloper("The Tamber developers");
    info.SetWebSite("https://tamber.invalid/");
    return info;
}

wxString EditorWindow::KeysAndMouseText() {
    wxString text =
        _("Keys (in the main window and the output window; not while a text or\n"
          "number field has the focus, nor with Ctrl, Alt or Meta held):\n");
    for (const StageControls::KeyHelp& key : StageControls::Keys()) {
        text += wxString::Format("  %-6s %s", key.key, key.command);
        if (!key.how.empty()) text += " (" + key.how + ")";
        text += "\n";
    }
    text +=
        _("  Esc in a field gives the keys back; Enter in the tempo field sets the tempo "
          "typed.\n");
    text +=
        _("  Ctrl+Z undoes the newest edit, Ctrl+Shift+Z or Ctrl+Y redoes it "
          "(Edit menu).\n\n");
    text +=
        _("Mouse on the picture (drag with a button held to redraw the curve):\n"
          "  Left button    sets where segments start\n"
          "  Middle button  makes a flat segment\n"
          "  Right button   sets where a segment ends\n"
          "  Shift          snaps to whole frames\n"
          "  Double click   on the output window: full screen on or off\n\n");
    text += _("Controls and options:\n");
    for (const ControlHelp& help : kControlHelp)
        if (help.id != ID_RANDOM) text += "  " + HelpOf(help) + "\n";
    return text;
}

void EditorWindow::OnKeysAndMouse(wxCommandEvent&) {
    // Modeless: a performer keeps it open beside the window.
    if (m_helpDialog) {
        m_helpDialog->Raise();
        return;
    }
    m_helpDialog = new wxDialog(this, wxID_ANY, _("Keys and Mouse"), wxDefaultPosition,
                                wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxTextCtrl(m_helpDialog, wxID_ANY, KeysAndMouseText(), wxDefaultPosition,
                                m_helpDialog->FromDIP(wxSize(860, 460)),
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    // The keys and buttons line up in columns.
    text->SetFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE));
    text->SetInsertionPoint(0);
    text->ShowPosition(0);
    sizer->Add(text, 1, wxEXPAND | wxALL, 5);
    sizer->Add(m_helpDialog->CreateButtonSizer(wxCLOSE), 0, wxEXPAND | wxALL, 5);
    m_helpDialog->SetSizerAndFit(sizer);
    m_helpDialog->SetEscapeId(wxID_CLOSE);
    m_helpDialog->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { m_helpDialog->Close(); }, wxID_CLOSE);
    m_helpDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        m_helpDialog->Destroy();
        m_helpDialog = nullptr;
    });
    m_helpDialog->Show();
}

void EditorWindow::OnTempoEntered(wxCommandEvent&) {
    const wxString typed = m_bpmText->GetValue().Strip(wxString::both);
    const CommandSpec& spec = SpecOf(CommandId::Bpm);
    double bpm = 0.0;
    Command command;
    // The whole text must be the number: "128abc" is no tempo.
    if (typed.ToCDouble(&bpm) &&
        ParseArguments(spec, std::vector<RawArgument>{RawArgument::Float(bpm)},
                       ClockSource::ClipTime(), command) == ParseResult::Accepted) {
        SetStatusText(wxEmptyString, 0);
        RunCommand(command, m_perf);
        // The field shows the tempo as the model tells it; the keys act again.
        m_bpmText->ChangeValue(wxString::FromUTF8(m_perf.TempoText()));
        m_canvas->SetFocus();
        return;
    }
    SetStatusText(wxString::Format(_("Tempo not changed: \"%s\" is not %s BPM"), typed,
                                   wxString(DescribeArguments(spec))),
                  0);
    m_bpmText->ChangeValue(wxString::FromUTF8(m_perf.TempoText()));
    m_bpmText->SelectAll();
}

void EditorWindow::OnTempoFocusLost(wxFocusEvent& event) {
    // Typing left without Enter sets nothing.
    m_bpmText->ChangeValue(wxString::FromUTF8(m_perf.TempoText()));
    event.Skip();
}

void EditorWindow::ShowClipInTitle(const wxString& path) {
    if (path.empty()) {
        SetTitle(m_baseTitle);
        return;
    }
    SetTitle(m_baseTitle + " - " + DisplayFileName(wxFileName(path).GetFullName()));
}

void EditorWindow::OnSliderScroll(wxScrollEvent&) {
    // Consumed: the slider's wxEVT_SLIDER that follows moves the model.
}

void EditorWindow::OnRangeStart(wxCommandEvent&) { m_perf.MarkRangeStart(); }

void EditorWindow::OnRangeEnd(wxCommandEvent&) { m_perf.MarkRangeEnd(); }

void EditorWindow::OnPlayToggle(wxCommandEvent& event) {
    m_perf.Play(m_playToggle->GetValue());
    // A click the model did not take (none yet) shows the model's value again.
    m_playToggle->SetValue(m_perf.IsPlaying());
    event.Skip();
}

wxBEGIN_EVENT_TABLE(EditorWindow, wxFrame)
    EVT_CLOSE(EditorWindow::OnClose)
    EVT_MAXIMIZE(EditorWindow::OnMaximize)
    EVT_SIZE(EditorWindow::OnSize)
    EVT_MOVE(EditorWindow::OnMove)
    EVT_MENU(ID_OPEN, EditorWindow::OnOpen)
    EVT_MENU(ID_PREPARE, EditorWindow::OnPrepare)
    EVT_MENU(ID_OPEN_NEXT, EditorWindow::OnOpenNext)
    EVT_MENU(ID_SWITCH_NEXT, EditorWindow::OnSwitchNext)
    EVT_MENU(ID_EXIT, EditorWindow::OnQuit)
    EVT_MENU(ID_FARNEBACK, EditorWindow::OnFarneback)
    EVT_MENU(ID_ABOUT, EditorWindow::OnAbout)
    EVT_MENU(ID_KEYS_AND_MOUSE, EditorWindow::OnKeysAndMouse)
    EVT_COMMAND_SCROLL_TOP(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_BOTTOM(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_LINEUP(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_LINEDOWN(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_PAGEUP(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_PAGEDOWN(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_THUMBTRACK(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_THUMBRELEASE(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_COMMAND_SCROLL_CHANGED(ID_POSITION_SLIDER, EditorWindow::OnSliderScroll)
    EVT_BUTTON(ID_RANGE_START, EditorWindow::OnRangeStart)
    EVT_BUTTON(ID_RANGE_END, EditorWindow::OnRangeEnd)
    EVT_TOGGLEBUTTON(ID_PLAY, EditorWindow::OnPlayToggle)
    EVT_BUTTON(ID_CLEAR_BEAT, EditorWindow::OnClearBeat)
    EVT_CHECKBOX(ID_STREAM, EditorWindow::OnStreamToggle)
    EVT_TIMER(wxID_ANY, EditorWindow::OnTimer)
    EVT_MENU_RANGE(ID_RECENT_FIRST, ID_RECENT_LAST, EditorWindow::OnRecentFile)
wxEND_EVENT_TABLE()
