#include "StageControls.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <typeinfo>

#include <wx/aui/aui.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "Accessibility.h"
#include "BeatLight.h"
#include "ClockSource.h"
#include "Commands.h"
#include "ConfigNumber.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "FrameClock.h"
#include "LinkClock.h"
#include "MidiInput.h"
#include "WindowIds.h"
#include "OscRemote.h"
#include "Performance.h"
#include "display/Canvas.h"
#include "display/OutputWindow.h"
#include "FrameAhead.h"
#include "movira.h"

StageControls::StageControls(EditorWindow& window, Performance& performance)
    : m_window(window),
      m_performance(performance),
      m_quantized(performance, [] { return ClockSource::ClipTime(); }) {
    window.Bind(wxEVT_CHAR_HOOK, &StageControls::OnCharHook, this);
    window.Bind(wxEVT_ACTIVATE, &StageControls::OnActivate, this);
    wxEvtHandler::AddFilter(this);
    window.Bind(wxEVT_MENU, &StageControls::OnViewOutput, this, ID_VIEW_OUTPUT);
    window.Bind(wxEVT_MENU, &StageControls::OnViewFullScreen, this, ID_VIEW_FULLSCREEN);
    window.Bind(wxEVT_UPDATE_UI, &StageControls::OnUpdateViewOutput, this, ID_VIEW_OUTPUT);
    window.Bind(wxEVT_TIMER, &StageControls::OnTimer, this);
    m_performance.AddListener(this);
    AddViewMenu();
    AddLinkCheck();
    // The output shows the bytes the canvas is given, as they come.
    window.m_canvas->SetImageListener(
        [this](int width, int height, const unsigned char* pixels, std::size_t bytes) {
            if (!m_output) return;
            std::size_t compactBytes = 0;
            const unsigned char* compact = m_window.m_canvas->ShownCompact(compactBytes);
            m_output->ShowImage(width, height, pixels, bytes, Canvas::s_pixelAspect, compact,
                                compactBytes);
        });
    StartRemote();
    StartMidi();
}

StageControls::~StageControls() {
    m_performance.RemoveListener(this);
    // The thread stops before anything it could wake goes away.
    m_remote.reset();
    m_midi.reset();
    m_window.Unbind(wxEVT_MENU_OPEN, &StageControls::OnMidiMenuOpen, this);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnMidiPort, this, ID_MIDI_FIRST, ID_MIDI_LAST);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnMidiLearn, this, ID_MIDI_LEARN);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnMidiClear, this, ID_MIDI_CLEAR);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnMidiSendClock, this, ID_MIDI_SEND_CLOCK);
    m_window.m_canvas->SetImageListener(nullptr);
    if (m_output) m_output->Destroy();
    wxEvtHandler::RemoveFilter(this);
    m_window.Unbind(wxEVT_CHAR_HOOK, &StageControls::OnCharHook, this);
    m_window.Unbind(wxEVT_ACTIVATE, &StageControls::OnActivate, this);
    m_window.Unbind(wxEVT_TIMER, &StageControls::OnTimer, this);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnViewOutput, this, ID_VIEW_OUTPUT);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnViewFullScreen, this, ID_VIEW_FULLSCREEN);
    m_window.Unbind(wxEVT_UPDATE_UI, &StageControls::OnUpdateViewOutput, this, ID_VIEW_OUTPUT);
}

int StageControls::RemotePort() const { return m_remote ? m_remote->Port() : 0; }

void StageControls::StartRemote() {
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    long long port = kDefaultOscPort;
    wxString address = "127.0.0.1";
    if (config) {
        port = ReadNumberSetting(*config, kOscPortKey, 0, 65535, kDefaultOscPort);
        config->Read(kOscAddressKey, &address, "127.0.0.1");
    }
    if (port == 0) return;
    std::string error;
    // Arrivals are stamped on the network thread with the clip clock, so a
    // tap keeps its moment however long the GUI takes to get to it.
    m_remote = OscRemote::Start(
        address.ToStdString(), static_cast<int>(port), [] { return ClockSource::ClipTime(); },
        [this] {
            m_window.CallAfter([this] {
                if (m_remote) m_remote->Drain(m_quantized);
            });
        },
        error);
    if (!m_remote) std::fprintf(stderr, "tamber: no OSC remote control: %s\n", error.c_str());
}

void StageControls::AddViewMenu() {
    wxMenuBar* menuBar = m_window.GetMenuBar();
    if (!menuBar) return;
    auto* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_OUTPUT, _("&Output Window"));
    view->Append(ID_VIEW_FULLSCREEN, _("&Full Screen Output"));
    // Before Help, which stays last.
    menuBar->Insert(menuBar->GetMenuCount() - 1, view, _("&View"));
}

void StageControls::AddLinkCheck() {
    m_linkCheck = AddCheckAfter(m_window.FindWindow(window_ids::ID_BEAT), ID_LINK, _("Link"),
                                _("Join the tempo session of the local network (Link): the beat "
                                  "and the tempo come from it, and a tapped tempo is proposed to "
                                  "it."));
    if (m_linkCheck) m_linkCheck->Bind(wxEVT_CHECKBOX, &StageControls::OnLinkToggle, this);
}

void StageControls::AddQuantizeChoice() {
    // After the beat's sources: Link, "MIDI Clock", "MTC".
    wxWindow* before = m_mtcCheck         ? static_cast<wxWindow*>(m_mtcCheck)
                       : m_midiClockCheck ? static_cast<wxWindow*>(m_midiClockCheck)
                                          : m_linkCheck;
    wxSizer* row = before ? before->GetContainingSizer() : nullptr;
    if (!row) return;
    wxWindow* panel = before->GetParent();
    auto* label = new wxStaticText(panel, wxID_STATIC, _("Quantize:"));
    const wxString choices[] = {_("Off"), _("Beat"), _("Bar")};
    m_quantizeChoice =
        new wxChoice(panel, ID_QUANTIZE, wxDefaultPosition, wxDefaultSize, 3, choices);
    m_quantizeChoice->SetSelection(0);
    std::size_t index = 0;
    while (index < row->GetItemCount() && row->GetItem(index)->GetWindow() != before) ++index;
    row->Insert(index + 1, label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Insert(index + 2, m_quantizeChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_beatLight = new BeatLight(panel, ID_BEAT_LIGHT);
    row->Insert(index + 3, m_beatLight, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    accessibility::Describe(m_beatLight, _("Lights on every beat, in orange on the bar's first."));
    accessibility::Describe(m_quantizeChoice,
                            _("Cues, keyframe jumps and play wait for the next beat, or the next "
                              "bar of \"Beat Count:\" beats."));
    m_quantizeChoice->Bind(wxEVT_CHOICE, &StageControls::OnQuantize, this);
    FitBottomPane(panel);
}

void StageControls::OnQuantize(wxCommandEvent&) {
    const int selection = m_quantizeChoice->GetSelection();
    m_performance.SetQuantize(selection == 2   ? Quantize::Bar
                              : selection == 1 ? Quantize::Beat
                                               : Quantize::Off);
    // The keys act again at once, not on the choice.
    GiveKeysBack();
}

void StageControls::QuantizeChanged(Quantize mode) {
    m_quantized.SetMode(mode);
    if (m_quantizeChoice) m_quantizeChoice->SetSelection(static_cast<int>(mode));
    if (wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr) {
        config->Write(kQuantizeKey, static_cast<long>(mode));
        config->Flush();
    }
}

wxCheckBox* StageControls::AddCheckAfter(wxWindow* before, int id, const wxString& label,
                                         const wxString& description) {
    wxSizer* row = before ? before->GetContainingSizer() : nullptr;
    if (!row) return nullptr;
    wxWindow* panel = before->GetParent();
    auto* check = new wxCheckBox(panel, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    std::size_t index = 0;
    while (index < row->GetItemCount() && row->GetItem(index)->GetWindow() != before) ++index;
    row->Insert(index + 1, check, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    accessibility::Describe(check, description);
    FitBottomPane(panel);
    return check;
}

void StageControls::FitBottomPane(wxWindow* panel) {
    // The bottom pane grows by the check box.
    wxSizer* column = panel->GetSizer();
    wxAuiPaneInfo& pane = m_window.m_auiManager.GetPane(panel);
    if (column && pane.IsOk()) {
        pane.BestSize(column->Fit(panel)).MinSize(column->GetMinSize());
        m_window.m_auiManager.Update();
    }
}

void StageControls::OnLinkToggle(wxCommandEvent&) {
    m_performance.SetTempoSource(m_linkCheck->GetValue() ? TempoSource::Link : TempoSource::Own);
}

void StageControls::LinkTo(bool on) {
    if (on == (m_link && m_link->IsEnabled())) return;
    if (on && !m_link) m_link = std::make_unique<LinkClock>(120.0);
    if (m_link) m_link->Enable(on);
    if (on) {
        // A tempo of our own starts the session when nobody else is there.
        const double period = m_performance.Clock().beatPeriod;
        if (period > 0.0) m_link->ProposeTempo(60.0 / period, m_link->Now());
        m_linkedPeriod = 0.0;
        FollowLink();
    } else if (wxStatusBar* bar = m_window.GetStatusBar()) {
        // Unlinked the clock goes on with the last period and beat 0.
        bar->SetStatusText(wxEmptyString, 1);
        m_peersText.clear();
    }
}

void StageControls::FollowLink() {
    if (!m_link || m_performance.Source() != TempoSource::Link) return;
    const int quantum = m_performance.BeatCount();
    const auto now = m_link->Now();
    // A tempo tapped (or sent) since the last tick is proposed to the session.
    const double period = m_performance.Clock().beatPeriod;
    if (m_linkedPeriod != 0.0 && period > 0.0 && period != m_linkedPeriod)
        m_link->ProposeTempo(std::clamp(60.0 / period, 20.0, 999.0), now);
    const LinkClock::Beat beat = m_link->BeatAt(now, quantum);
    double beatPeriod = 0.0;
    double beatOrigin = 0.0;
    LinkClock::ToClock(beat, ClockSource::ClipTime(), beatPeriod, beatOrigin);
    // The model takes the session's tempo and beat 0 as an action of its own.
    m_performance.FollowTempo(beat.tempo, beatOrigin);
    m_linkedPeriod = m_performance.Clock().beatPeriod;
    const wxString peers = wxString::Format(_("Link: %d peers"), static_cast<int>(m_link->Peers()));
    if (peers != m_peersText) {
        m_peersText = peers;
        if (wxStatusBar* bar = m_window.GetStatusBar()) bar->SetStatusText(peers, 1);
    }
}

void StageControls::OnTimer(wxTimerEvent& event) {
    FollowLink();
    FollowMidiClock();
    FollowTimecode();
    FeedClockOut();
    // What waits for a boundary the beat crossed lands before this tick's
    // frame. The clip clock is read only when there is something to do: a
    // free-running tick reads it once, in the frame clock.
    const double period = m_performance.Clock().beatPeriod;
    if (m_quantized.Pending() > 0 || period > 0.0) {
        const double now = ClockSource::ClipTime();
        m_quantized.Tick(now, period, m_performance.Clock().beatOrigin, m_performance.BeatCount());
        if (m_beatLight)
            m_beatLight->Follow(now, period, m_performance.Clock().beatOrigin,
                                m_performance.BeatCount());
    } else if (m_beatLight) {
        m_beatLight->Follow(0.0, 0.0, 0.0, 1);
    }
    // The frame clock's own handler runs next.
    event.Skip();
}

bool StageControls::TypingHasFocus() {
    // A spin control's text entry may be a child of the control itself.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (dynamic_cast<wxTextEntry*>(w) || dynamic_cast<wxSpinCtrl*>(w) ||
            dynamic_cast<wxSpinCtrlDouble*>(w))
            return true;
        if (w->IsTopLevel()) break;
    }
    return false;
}

// The value of a number field, or none for any other window.
std::optional<double> NumberFieldValue(wxObject* object) {
    if (auto* spin = dynamic_cast<wxSpinCtrl*>(object)) return spin->GetValue();
    if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(object)) return spin->GetValue();
    return std::nullopt;
}

int StageControls::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_UP) m_heldKeys.erase(static_cast<wxKeyEvent&>(event).GetKeyCode());
    if (type != wxEVT_LEFT_DOWN && type != wxEVT_LEFT_UP) return wxEventFilter::Event_Skip;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window || wxGetTopLevelParent(window) != &m_window) return wxEventFilter::Event_Skip;
    // A click on a number field's - or + changes its value and leaves the
    // focus in its text, where the keys would type: they are handed back once
    // the click is done. A click into the text (no change) is for typing.
    if (const std::optional<double> value = NumberFieldValue(window)) {
        if (type == wxEVT_LEFT_DOWN) {
            m_pressedField = window;
            m_pressedValue = *value;
        } else if (m_pressedField == window && *value != m_pressedValue) {
            CallAfter([this] { GiveKeysBack(); });
        }
    } else if (type == wxEVT_LEFT_DOWN && typeid(*window) == typeid(wxPanel)) {
        // A click on a panel's background, between the controls.
        GiveKeysBack();
    }
    return wxEventFilter::Event_Skip;
}

void StageControls::GiveKeysBack() {
    m_pressedField = nullptr;
    m_window.m_canvas->SetFocus();
}

void StageControls::OnActivate(wxActivateEvent& event) {
    // A key released in another program never reports its release here.
    if (!event.GetActive()) m_heldKeys.clear();
    event.Skip();
}

bool StageControls::IsRepeat(const wxKeyEvent& event) {
    // The toolkit does not mark repeated presses reliably; a press of a key
    // that has not been released since its last press is the key repeating.
    return !m_heldKeys.insert(event.GetKeyCode()).second;
}

namespace {

// The performance keys, each a command of the table (Commands.h) by name.
struct KeyBinding {
    int key;
    const char* command;
    enum class Argument { None, Off, NotPlaying, Cue } argument;
    // Esc is only taken while the output is full screen; otherwise it goes
    // on to whatever else uses it.
    bool onlyWhileFullScreen;
    // The digits recall cues; with Shift, keyframes.
    bool shift = false;
    int cue = 0;
};

using A = KeyBinding::Argument;

constexpr KeyBinding kKeys[] = {
    {WXK_SPACE, "play", A::NotPlaying, false},
    {'B', "tap", A::None, false},
    {'O', "output", A::None, false},
    {'N', "switch", A::None, false},
    {WXK_F11, "fullscreen", A::None, false},
    {WXK_ESCAPE, "fullscreen", A::Off, true},
    {']', "faster", A::None, false},
    {'[', "slower", A::None, false},
    {'D', "double", A::None, false},
    {'H', "half", A::None, false},
    {'R', "resync", A::None, false},
    {'T', "restart", A::None, false},
    {'1', "sequence", A::Cue, false, false, 1},
    {'2', "sequence", A::Cue, false, false, 2},
    {'3', "sequence", A::Cue, false, false, 3},
    {'4', "sequence", A::Cue, false, false, 4},
    {'5', "sequence", A::Cue, false, false, 5},
    {'6', "sequence", A::Cue, false, false, 6},
    {'7', "sequence", A::Cue, false, false, 7},
    {'8', "sequence", A::Cue, false, false, 8},
    {'9', "sequence", A::Cue, false, false, 9},
    {'0', "sequence", A::Cue, false, false, 10},
    {'1', "keyframe", A::Cue, false, true, 1},
    {'2', "keyframe", A::Cue, false, true, 2},
    {'3', "keyframe", A::Cue, false, true, 3},
    {'4', "keyframe", A::Cue, false, true, 4},
    {'5', "keyframe", A::Cue, false, true, 5},
    {'6', "keyframe", A::Cue, false, true, 6},
    {'7', "keyframe", A::Cue, false, true, 7},
    {'8', "keyframe", A::Cue, false, true, 8},
    {'9', "keyframe", A::Cue, false, true, 9},
    {'0', "keyframe", A::Cue, false, true, 10},
};

}  // namespace

std::vector<StageControls::KeyHelp> StageControls::Keys() {
    std::vector<KeyHelp> keys;
    for (const KeyBinding& binding : kKeys) {
        KeyHelp help{wxEmptyString, binding.command, wxEmptyString};
        switch (binding.key) {
        case WXK_SPACE: help.key = _("Space"); break;
        case WXK_ESCAPE: help.key = _("Esc"); break;
        case WXK_F11: help.key = "F11"; break;
        default: help.key = wxString(static_cast<wchar_t>(binding.key)); break;
        }
        if (binding.shift) help.key = _("Shift+") + help.key;
        if (binding.argument == A::Cue) help.how = wxString::Format(_("number %d"), binding.cue);
        if (binding.argument == KeyBinding::Argument::NotPlaying)
            help.how = _("plays if stopped, else stops");
        if (binding.argument == KeyBinding::Argument::Off) help.how = _("off");
        if (binding.onlyWhileFullScreen) help.how += _(", only while full screen");
        keys.push_back(help);
    }
    return keys;
}

wxString StageControls::KeysOf(const char* command) {
    wxString text;
    for (const KeyHelp& help : Keys()) {
        if (std::string_view(help.command) != command) continue;
        if (!text.empty()) text += ", ";
        text += help.key;
    }
    return text;
}

bool StageControls::HandleKey(const wxKeyEvent& event) {
    if (event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT | wxMOD_META)) return false;
    if (TypingHasFocus()) {
        // Esc leaves the field: the keys perform again.
        if (event.GetKeyCode() != WXK_ESCAPE) return false;
        GiveKeysBack();
        return true;
    }
    const bool repeat = IsRepeat(event);
    const auto binding = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyBinding& k) {
        // Shift tells a cue from a keyframe; the other keys take it or not.
        return k.key == event.GetKeyCode() &&
               (k.argument != A::Cue || k.shift == event.ShiftDown());
    });
    const CommandSpec* spec = binding != std::end(kKeys) ? FindCommand(binding->command) : nullptr;
    if (!spec) return false;
    if (binding->onlyWhileFullScreen && (!m_output || !m_output->IsOutputFullScreen()))
        return false;
    // Every repeat rule runs a command once per press: a held key's repeats
    // are taken and do nothing (a held B taps once).
    if (repeat) return true;
    std::vector<RawArgument> args;
    if (binding->argument == KeyBinding::Argument::Off) args.push_back(RawArgument::Int(0));
    if (binding->argument == KeyBinding::Argument::NotPlaying)
        args.push_back(RawArgument::Int(m_performance.IsPlaying() ? 0 : 1));
    if (binding->argument == A::Cue) args.push_back(RawArgument::Int(binding->cue));
    // A tap counts when the key went down.
    const double clipTime = m_keyTime.ToClipTime(static_cast<uint32_t>(event.GetTimestamp()),
                                                 ClockSource::ClipTime(), ClockSource::TickMs());
    Command command;
    if (ParseArguments(*spec, args, clipTime, command) == ParseResult::Accepted)
        RunCommand(command, m_quantized);
    return true;
}

void StageControls::OnCharHook(wxKeyEvent& event) {
    if (!HandleKey(event)) event.Skip();
}

void StageControls::ToggleOutputWindow() {
    if (m_output) {
        // Closing it leaves the main window as it was.
        m_output->Destroy();
        m_output = nullptr;
        return;
    }
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    auto* output = new OutputWindow(
        &m_window, [this](const wxKeyEvent& event) { return HandleKey(event); }, config);
    m_output = output;
    // The picture on the canvas now (no decode): an analysed frame without
    // its marks, else the frame decoded ahead that the clock last showed,
    // else the video's current frame, held by Movira (which stays at frame
    // 0 while frames come decoded ahead).
    if (void* video = m_performance.GetVideoHandle()) {
        const unsigned char* shown = m_window.m_canvas->CleanPicture();
        if (!shown) shown = m_window.m_engine->ShownPixels();
        output->ShowImage(static_cast<int>(qlGetWidth(video)), static_cast<int>(qlGetHeight(video)),
                          shown ? shown : qlGetFrame(video), qlGetFrameByteSize(video),
                          PixelAspectOf(video));
    }
    output->OpenOnBestDisplay();
}

void StageControls::ToggleOutputFullScreen() {
    if (!m_output) {
        ToggleOutputWindow();
        if (m_output && !m_output->IsOutputFullScreen()) m_output->SetFullScreen(true);
        return;
    }
    m_output->SetFullScreen(!m_output->IsOutputFullScreen());
}

void StageControls::SetOutput(std::optional<bool> open) {
    if (!open || *open != (m_output != nullptr)) ToggleOutputWindow();
}

void StageControls::SetFullScreen(std::optional<bool> on) {
    if (!on) {
        ToggleOutputFullScreen();
    } else if (*on) {
        if (!m_output || !m_output->IsOutputFullScreen()) ToggleOutputFullScreen();
    } else if (m_output && m_output->IsOutputFullScreen()) {
        m_output->SetFullScreen(false);
    }
}

void StageControls::OnViewOutput(wxCommandEvent&) { RunCommand(CommandId::Output, m_performance); }

void StageControls::OnViewFullScreen(wxCommandEvent&) {
    RunCommand(CommandId::FullScreen, m_performance);
}

void StageControls::OnUpdateViewOutput(wxUpdateUIEvent& event) { event.Check(m_output != nullptr); }
