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
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "Accessibility.h"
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
    : m_window(window), m_performance(performance) {
    window.Bind(wxEVT_CHAR_HOOK, &StageControls::OnCharHook, this);
    window.Bind(wxEVT_ACTIVATE, &StageControls::OnActivate, this);
    wxEvtHandler::AddFilter(this);
    window.Bind(wxEVT_MENU, &StageControls::OnViewOutput, this, ID_VIEW_OUTPUT);
    window.Bind(wxEVT_MENU, &StageControls::OnViewFullScreen, this, ID_VIEW_FULLSCREEN);
    window.Bind(wxEVT_UPDATE_UI, &StageControls::OnUpdateViewOutput, this, ID_VIEW_OUTPUT);
    window.Bind(wxEVT_TIMER, &StageControls::OnTimer, this);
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
    // The thread stops before anything it could wake goes away.
    m_remote.reset();
    m_midi.reset();
    m_window.Unbind(wxEVT_MENU_OPEN, &StageControls::OnMidiMenuOpen, this);
    m_window.Unbind(wxEVT_MENU, &StageControls::OnMidiPort, this, ID_MIDI_FIRST, ID_MIDI_LAST);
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
                if (m_remote) m_remote->Drain(m_performance);
            });
        },
        error);
    if (!m_remote)
        std::fprintf(stderr, "tamber: no OSC remote control: %s\n", error.c_str());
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
    const bool on = m_linkCheck->GetValue();
    if (on && m_midiClockCheck && m_midiClockCheck->GetValue()) {
        m_midiClockCheck->SetValue(false);
        if (m_midi) m_midi->FollowClock(false);
    }
    if (on && !m_link) m_link = std::make_unique<LinkClock>(120.0);
    if (m_link) m_link->Enable(on);
    if (on) {
        // A tempo of our own starts the session when nobody else is there.
        if (m_performance.m_beatPeriod > 0.0)
            m_link->ProposeTempo(60.0 / m_performance.m_beatPeriod, m_link->Now());
        m_linkedPeriod = 0.0;
        FollowLink();
    } else if (wxStatusBar* bar = m_window.GetStatusBar()) {
        // Unlinked the clock goes on with the last period and beat 0.
        bar->SetStatusText(wxEmptyString, 1);
        m_peersText.clear();
    }
}

void StageControls::FollowLink() {
    if (!m_link || !m_linkCheck || !m_linkCheck->GetValue()) return;
    const int quantum = m_performance.BeatCount();
    const auto now = m_link->Now();
    // A tempo tapped (or sent) since the last tick is proposed to the session.
    if (m_linkedPeriod != 0.0 && m_performance.m_beatPeriod > 0.0 &&
        m_performance.m_beatPeriod != m_linkedPeriod)
        m_link->ProposeTempo(std::clamp(60.0 / m_performance.m_beatPeriod, 20.0, 999.0), now);
    const LinkClock::Beat beat = m_link->BeatAt(now, quantum);
    LinkClock::ToClock(beat, ClockSource::ClipTime(), m_performance.m_beatPeriod,
                       m_performance.m_beatOrigin);
    m_linkedPeriod = m_performance.m_beatPeriod;
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", beat.tempo);
    m_performance.ShowTempo(text);
    const wxString peers = wxString::Format(_("Link: %d peers"), static_cast<int>(m_link->Peers()));
    if (peers != m_peersText) {
        m_peersText = peers;
        if (wxStatusBar* bar = m_window.GetStatusBar()) bar->SetStatusText(peers, 1);
    }
}

void StageControls::OnTimer(wxTimerEvent& event) {
    FollowLink();
    FollowMidiClock();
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
    if (type == wxEVT_KEY_UP)
        m_heldKeys.erase(static_cast<wxKeyEvent&>(event).GetKeyCode());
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
    enum class Argument { None, Off, NotPlaying } argument;
    // Esc is only taken while the output is full screen; otherwise it goes
    // on to whatever else uses it.
    bool onlyWhileFullScreen;
};

constexpr KeyBinding kKeys[] = {
    {WXK_SPACE, "play", KeyBinding::Argument::NotPlaying, false},
    {'B', "tap", KeyBinding::Argument::None, false},
    {'O', "output", KeyBinding::Argument::None, false},
    {WXK_F11, "fullscreen", KeyBinding::Argument::None, false},
    {WXK_ESCAPE, "fullscreen", KeyBinding::Argument::Off, true},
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
        return k.key == event.GetKeyCode();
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
    // A tap counts when the key went down.
    const double clipTime = m_keyTime.ToClipTime(static_cast<uint32_t>(event.GetTimestamp()),
                                                 ClockSource::ClipTime(), ClockSource::TickMs());
    Command command;
    if (ParseArguments(*spec, args, clipTime, command) == ParseResult::Accepted)
        RunCommand(command, m_performance);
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
