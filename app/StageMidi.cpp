// The MIDI part of the stage controls: the settings that start MIDI, the
// current values a switch or an encoder starts from, and the "MIDI" menu
// that chooses the ports.

#include <algorithm>
#include <cstdio>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/choicdlg.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "ClockSource.h"
#include "EditorApp.h"
#include "EditorWindow.h"
#include "MidiInput.h"
#include "MidiTimecode.h"
#include "ConfigNumber.h"
#include "Performance.h"
#include "movira.h"
#include "StageControls.h"

namespace {

void SayLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// A missing key and an empty value both come back as an empty string. StartMidi counts on this to
// tell that nothing was asked for, and OnMidiPort stores an empty name to mean no port.
std::string ReadText(wxConfigBase& config, const char* key) {
    wxString value;
    config.Read(key, &value, wxEmptyString);
    return value.ToStdString(wxConvUTF8);
}

// The lines of [MidiMap]; a bad one is left out with one line naming it.
std::vector<MidiBinding> ReadMidiMap(wxConfigBase& config) {
    // Each entry's name is the command with its arguments and its value is the control that gives
    // it, the form in which Learned writes them. The list is built afresh on each call, so callers
    // replace their bindings with it and never merge.
    std::vector<MidiBinding> bindings;
    // The config object is shared and the walk below works on its current path, so the path is
    // kept here and put back after the loop. Left at /MidiMap, later reads of relative keys would
    // look in the wrong group.
    const wxString oldPath = config.GetPath();
    config.SetPath("/MidiMap");
    wxString key;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(key, cookie); more;
         more = config.GetNextEntry(key, cookie)) {
        wxString value;
        config.Read(key, &value);
        std::string error;
        if (std::optional<MidiBinding> b =
                ParseMidiBinding(key.ToStdString(wxConvUTF8), value.ToStdString(wxConvUTF8), error))
            bindings.push_back(std::move(*b));
        else
            SayLine("tamber: " + error + " (line left out)");
    }
    config.SetPath(oldPath);
    return bindings;
}

}  // namespace

// Starts MIDI from the stored settings and then builds the controls for it. Without a config
// nothing is built at all. When MIDI fails to start, m_midi stays null and the menu and boxes are
// still added, which is why the other methods test m_midi before using it.
void StageControls::StartMidi() {
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    if (!config) return;
    MidiInput::Options options;
    const std::string api = ReadText(*config, kMidiApiKey);
    if (!MidiInput::ParseApi(api, options.api))
        SayLine("tamber: " + std::string(kMidiApiKey) + "=" + api +
                " is neither alsa nor jack; the default is used");
    options.input = ReadText(*config, kMidiInputKey);
    options.output = ReadText(*config, kMidiOutputKey);
    options.bindings = ReadMidiMap(*config);
    // Nothing of MIDI asked for: no lines about it.
    const bool quiet =
        api.empty() && options.input.empty() && options.output.empty() && options.bindings.empty();
    // The flag is also kept in a local because options is moved into Start, and the failure line
    // further down still needs it.
    options.quiet = quiet;
    std::string error;
    // Arrivals are stamped with the clip clock on the MIDI thread, so a tap
    // keeps its moment however long the GUI takes to get to it.
    m_midi = MidiInput::Start(
        std::move(options), [] { return ClockSource::ClipTime(); },
        [this] {
            // CallAfter queues the work for the GUI thread, so the model and m_quantized are
            // touched there and not on the thread that reports the arrival. m_midi is tested when
            // the queued call runs, not when it is posted.
            m_window.CallAfter([this] {
                // A followed clock's Start and Stop are the beat's own
                // transport: past the quantizing.
                if (m_midi)
                    m_midi->Drain(
                        m_quantized, [this](CommandId id) { return Current(id); }, &m_performance);
            });
        },
        SayLine, error);
    if (!m_midi && !quiet) SayLine("tamber: no MIDI: " + error);
    // Sending the clock is off unless the setting is 1. The timecode offset is stored in
    // milliseconds, up to 24 hours either way, and kept in seconds: 1500 becomes 1.5.
    m_sendClock = ReadNumberSetting(*config, kMidiClockOutKey, 0, 1, 0) == 1;
    m_mtcOffsetSeconds =
        static_cast<double>(ReadNumberSetting(*config, kMtcOffsetKey, -86400000, 86400000, 0)) /
        1000.0;
    if (m_midi) m_midi->SendClock(m_sendClock);
    // The order counts: the MIDI Clock box is placed after the Link box, and the MTC box after the
    // MIDI Clock box, so each needs the one before it to exist already.
    AddMidiMenu();
    AddMidiClockCheck();
    AddMtcCheck();
    AddQuantizeChoice();
    // The mode chosen in the last run; the choice shows the model's.
    m_performance.SetQuantize(static_cast<Quantize>(
        ReadNumberSetting(*config, kQuantizeKey, 0, 2, static_cast<long long>(Quantize::Off))));
    // The mode is read back from the model rather than taken from the setting, so the model, the
    // queue of quantized commands and the choice on screen agree.
    m_quantized.SetMode(m_performance.QuantizeMode());
    if (m_quantizeChoice)
        m_quantizeChoice->SetSelection(static_cast<int>(m_performance.QuantizeMode()));
}

void StageControls::AddMidiClockCheck() {
    m_midiClockCheck = AddCheckAfter(m_linkCheck, ID_MIDI_CLOCK, _("MIDI Clock"),
                                     _("Follow the MIDI clock on the MIDI input: its tempo, Start, "
                                       "Stop, Continue and Song Position drive the beat (not with "
                                       "Link)."));
    if (m_midiClockCheck)
        m_midiClockCheck->Bind(wxEVT_CHECKBOX, &StageControls::OnMidiClockToggle, this);
}

// Unticking goes back to the model's own tempo. Only the model is told here; the other boxes, Link
// and the MIDI input are brought into line by TempoSourceChanged.
void StageControls::OnMidiClockToggle(wxCommandEvent&) {
    m_performance.SetTempoSource(m_midiClockCheck->GetValue() ? TempoSource::MidiClock
                                                              : TempoSource::Own);
}

// Brings everything that depends on the tempo source into line with the one given. Setting a check
// box from code sends no wxEVT_CHECKBOX, so the toggle handlers do not run again from here.
void StageControls::TempoSourceChanged(TempoSource source) {
    // One box ticked at most: the model's source.
    if (m_linkCheck) m_linkCheck->SetValue(source == TempoSource::Link);
    if (m_midiClockCheck) m_midiClockCheck->SetValue(source == TempoSource::MidiClock);
    if (m_mtcCheck) m_mtcCheck->SetValue(source == TempoSource::Timecode);
    LinkTo(source == TempoSource::Link);
    if (m_midi) m_midi->FollowClock(source == TempoSource::MidiClock);
    // Both may be called whatever the source is: each returns at once unless the model's source is
    // its own. The chosen one takes over a tempo or timecode that is already known without waiting
    // for the next call.
    FollowMidiClock();
    FollowTimecode();
}

void StageControls::AddMtcCheck() {
    m_mtcCheck = AddCheckAfter(m_midiClockCheck, ID_MTC, _("MTC"),
                               _("Follow the MIDI Time Code on the MIDI input: the clip's phase "
                                 "follows the timeline over the clip's duration (not with Link or "
                                 "the MIDI clock)."));
    if (m_mtcCheck) m_mtcCheck->Bind(wxEVT_CHECKBOX, &StageControls::OnMtcToggle, this);
}

void StageControls::OnMtcToggle(wxCommandEvent&) {
    m_performance.SetTempoSource(m_mtcCheck->GetValue() ? TempoSource::Timecode : TempoSource::Own);
}

// Turns the timecode position into a beat period and origin for the model's clock, so that the
// clip's phase follows the timeline. The clock is left as it is when there is no video or no
// timecode yet.
void StageControls::FollowTimecode() {
    if (!m_midi || m_performance.Source() != TempoSource::Timecode) return;
    void* video = m_performance.GetVideoHandle();
    const std::optional<double> seconds = m_midi->TimecodeSeconds();
    if (!video || !seconds) return;
    // A clip of 250 frames at 25 per second lasts 10 seconds. A rate of zero gives a duration of 0
    // instead of a division by zero.
    const double rate = qlGetFrameRate(video);
    const double duration = rate > 0.0 ? qlGetFrameCount(video) / rate : 0.0;
    // These start from the clock's present values and reach the model only if ToClock returns
    // true.
    double period = m_performance.Clock().beatPeriod;
    double origin = m_performance.Clock().beatOrigin;
    if (MidiTimecode::ToClock(*seconds, m_mtcOffsetSeconds, duration, m_performance.BeatCount(),
                              ClockSource::ClipTime(), period, origin))
        m_performance.FollowTimeline(period, origin);
}

// Hands the present beat to the MIDI output as one state. It is passed on even when nothing should
// be sent, since playing set to false is what tells the output so.
void StageControls::FeedClockOut() {
    if (!m_midi) return;
    MidiInput::ClockOut state;
    // A tempo of our own: not the one a clock or a timecode gives.
    const bool following = m_performance.Source() == TempoSource::MidiClock ||
                           m_performance.Source() == TempoSource::Timecode;
    // While the beat follows a MIDI clock or a timecode, playing stays false whatever the clip
    // does. With Link as the source it can be true.
    state.playing = m_sendClock && !following && m_performance.IsPlaying();
    state.beatPeriod = m_performance.Clock().beatPeriod;
    state.beatOrigin = m_performance.Clock().beatOrigin;
    state.beatCount = m_performance.BeatCount();
    m_midi->SetClockOut(state);
}

// The choice is kept and stored even when MIDI is not running, and StartMidi applies it in the
// next run.
void StageControls::OnMidiSendClock(wxCommandEvent& event) {
    m_sendClock = event.IsChecked();
    if (m_midi) m_midi->SendClock(m_sendClock);
    if (wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr) {
        config->Write(kMidiClockOutKey, m_sendClock ? 1L : 0L);
        config->Flush();
    }
}

// Learning takes two steps: the dialogs here settle the text of the command, then the next
// suitable controller message is handed to Learned, which stores the pair.
void StageControls::OnMidiLearn(wxCommandEvent&) {
    if (!m_midi) return;
    wxArrayString names;
    for (const CommandSpec& spec : AllCommands()) names.Add(spec.name);
    wxSingleChoiceDialog choose(&m_window, _("The command a controller should give:"),
                                _("MIDI Learn"), names);
    if (choose.ShowModal() != wxID_OK) return;
    std::string key = names[choose.GetSelection()].ToStdString();
    const CommandSpec* spec = FindCommand(key);
    // Only a command whose first argument is a cue needs more than its name. Cue 3 adds " 3" to
    // the key, so each cue of the same command gets a mapping of its own. Cancelling or leaving
    // the text empty ends the learning before it begins.
    if (spec && !spec->arguments.empty() && spec->arguments[0].type == ArgumentType::Cue) {
        const wxString cue =
            wxGetTextFromUser(_("A cue number 1..10, or a name:"), _("MIDI Learn"), "1", &m_window);
        if (cue.empty()) return;
        key += " " + cue.ToStdString(wxConvUTF8);
    }
    SayStatus(wxString::Format(_("MIDI Learn: move a controller for %s"), wxString::FromUTF8(key)));
    // The key is captured by value because the callback runs after this handler has returned.
    // CallAfter then brings the message to the GUI thread, where Learned may write the config and
    // the status bar.
    m_midi->Learn([this, key](const MidiMessage& message) {
        m_window.CallAfter([this, key, message] { Learned(key, message); });
    });
}

void StageControls::Learned(const std::string& key, const MidiMessage& message) {
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    const std::optional<std::string> value = LearnedValue(key, message);
    if (!value || !config || !m_midi) {
        SayStatus(wxString::Format(_("MIDI Learn: that control cannot give %s"),
                                   wxString::FromUTF8(key)));
        return;
    }
    // The key is the entry's name, so learning the same command again replaces its earlier
    // control.
    config->Write("/MidiMap/" + wxString::FromUTF8(key), wxString::FromUTF8(*value));
    config->Flush();
    // The whole section is read again instead of adding one binding, so a replaced control stops
    // working at once.
    m_midi->SetBindings(ReadMidiMap(*config));
    SayStatus(wxString::FromUTF8("MIDI: " + key + " = " + *value));
}

void StageControls::OnMidiClear(wxCommandEvent&) {
    wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr;
    if (!config || !m_midi) return;
    wxArrayString lines;
    wxArrayString keys;
    // lines and keys run in parallel: the blank key holds the place of "All mappings", so the
    // dialog's index fits both. Index 0 clears the group, and index 1 is the first stored mapping.
    lines.Add(_("All mappings"));
    keys.Add(wxEmptyString);
    const wxString oldPath = config->GetPath();
    config->SetPath("/MidiMap");
    wxString key;
    long cookie = 0;
    for (bool more = config->GetFirstEntry(key, cookie); more;
         more = config->GetNextEntry(key, cookie)) {
        keys.Add(key);
        lines.Add(key + " = " + config->Read(key, wxEmptyString));
    }
    // Put back before the dialog opens, because other events are handled while it is up and may
    // read the config.
    config->SetPath(oldPath);
    wxSingleChoiceDialog choose(&m_window, _("The mapping to forget:"), _("Clear Mapping"), lines);
    if (choose.ShowModal() != wxID_OK) return;
    const int chosen = choose.GetSelection();
    if (chosen == 0)
        config->DeleteGroup("/MidiMap");
    else
        config->DeleteEntry("/MidiMap/" + keys[chosen]);
    config->Flush();
    m_midi->SetBindings(ReadMidiMap(*config));
    SayStatus(chosen == 0 ? _("MIDI: all mappings cleared")
                          : _("MIDI: ") + keys[chosen] + _(" cleared"));
}

void StageControls::SayStatus(const wxString& text) {
    if (wxStatusBar* bar = m_window.GetStatusBar()) bar->SetStatusText(text, 0);
}

void StageControls::FollowMidiClock() {
    if (!m_midi || m_performance.Source() != TempoSource::MidiClock) return;
    // Unticked, or once the clock stops pulsing, the clock goes on with the
    // last tempo and beat 0.
    const MidiInput::ClockTempo tempo = m_midi->Tempo();
    // Both values are needed, as a tempo without a beat origin would leave the phase unknown.
    // Until both are there the clock keeps what it has.
    if (!tempo.bpm || !tempo.beatOrigin) return;
    // Holds the tempo to 20..999 beats per minute: a measured 1200 is followed as 999, and 10 as
    // 20.
    const double bpm = std::clamp(*tempo.bpm, 20.0, 999.0);
    m_performance.FollowTempo(bpm, *tempo.beatOrigin);
}

// Gives a command's present value as a number: switches as 1 or 0, choices as the number of their
// enumerator, the position as a share of the clip. A command with no such value gives nullopt.
// Drain calls it through the function StartMidi hands over.
std::optional<double> StageControls::Current(CommandId id) const {
    const Performance& p = m_performance;
    switch (id) {
    case CommandId::Play: return p.IsPlaying() ? 1.0 : 0.0;
    case CommandId::Loop: return p.Options().loop ? 1.0 : 0.0;
    case CommandId::Stream: return p.IsStreaming() ? 1.0 : 0.0;
    case CommandId::BeatCount: return p.BeatCount();
    case CommandId::Bpm:
        // Without a tempo an encoder starts from the usual one.
        if (p.Clock().beatPeriod <= 0.0) return 120.0;
        // The period is in seconds per beat, so 0.5 gives 120.
        return 60.0 / p.Clock().beatPeriod;
    case CommandId::Source: return static_cast<double>(p.Source());
    case CommandId::Quantize: return static_cast<double>(p.QuantizeMode());
    case CommandId::Position:
        // Avoids dividing by zero when there are no frames to move over. Otherwise frame 50 with a
        // highest frame of 200 gives 0.25.
        if (p.FrameMax() <= 0) return 0.0;
        return static_cast<double>(p.Frame()) / p.FrameMax();
    default: return std::nullopt;
    }
}

void StageControls::AddMidiMenu() {
    wxMenuBar* menuBar = m_window.GetMenuBar();
    if (!menuBar) return;
    // The menu bar owns the menu once it is inserted; m_midiMenu only points to it for refilling.
    // Without a menu bar the method has already returned, so no menu handler is bound.
    m_midiMenu = new wxMenu;
    // Before Help, which stays last.
    menuBar->Insert(menuBar->GetMenuCount() - 1, m_midiMenu, _("&MIDI"));
    FillMidiMenu();
    m_window.Bind(wxEVT_MENU_OPEN, &StageControls::OnMidiMenuOpen, this);
    // One handler serves the whole range of port ids and works out the port from the id.
    m_window.Bind(wxEVT_MENU, &StageControls::OnMidiPort, this, ID_MIDI_FIRST, ID_MIDI_LAST);
    m_window.Bind(wxEVT_MENU, &StageControls::OnMidiLearn, this, ID_MIDI_LEARN);
    m_window.Bind(wxEVT_MENU, &StageControls::OnMidiClear, this, ID_MIDI_CLEAR);
    m_window.Bind(wxEVT_MENU, &StageControls::OnMidiSendClock, this, ID_MIDI_SEND_CLOCK);
}

// The event comes for every menu of the window, so it is skipped for other handlers and only the
// MIDI menu is refilled. Refilling on opening shows ports plugged in or removed since the last
// time.
void StageControls::OnMidiMenuOpen(wxMenuEvent& event) {
    event.Skip();
    if (event.GetMenu() == m_midiMenu) FillMidiMenu();
}

void StageControls::FillMidiMenu() {
    // The ports as they are now, the connected ones ticked.
    while (m_midiMenu->GetMenuItemCount() > 0)
        m_midiMenu->Destroy(m_midiMenu->FindItemByPosition(0));
    // Cleared together with the items, because a port's place in this list is what its menu id
    // stands for.
    m_midiPorts.clear();
    const auto list = [&](const wxString& title, const std::vector<std::string>& ports,
                          const std::string& connected, bool input) {
        m_midiMenu->Append(wxID_ANY, title)->Enable(false);
        for (const std::string& port : ports) {
            // Inputs and outputs share one run of ids. With two inputs, the first output gets
            // ID_MIDI_FIRST + 2, and OnMidiPort finds it at index 2. Ports that would pass
            // ID_MIDI_LAST are left out of both the menu and the list.
            const int id = ID_MIDI_FIRST + static_cast<int>(m_midiPorts.size());
            if (id > ID_MIDI_LAST) break;
            m_midiPorts.push_back({input, port});
            m_midiMenu->AppendCheckItem(id, wxString::FromUTF8(port))->Check(port == connected);
        }
    };
    if (!m_midi) {
        m_midiMenu->Append(wxID_ANY, _("No MIDI"))->Enable(false);
        return;
    }
    list(_("Input"), m_midi->InputPorts(), m_midi->ConnectedInput(), true);
    m_midiMenu->AppendSeparator();
    list(_("Output"), m_midi->OutputPorts(), m_midi->ConnectedOutput(), false);
    m_midiMenu->AppendSeparator();
    m_midiMenu->AppendCheckItem(ID_MIDI_SEND_CLOCK, _("Send &Clock"))->Check(m_sendClock);
    m_midiMenu->Append(ID_MIDI_LEARN, _("&Learn..."));
    m_midiMenu->Append(ID_MIDI_CLEAR, _("Clear &Mapping..."));
}

// Takes the id back to an index in the list FillMidiMenu last built. The bounds test turns away an
// id with no port behind it.
void StageControls::OnMidiPort(wxCommandEvent& event) {
    const std::size_t index = static_cast<std::size_t>(event.GetId() - ID_MIDI_FIRST);
    if (!m_midi || index >= m_midiPorts.size()) return;
    const auto& [input, port] = m_midiPorts[index];
    // Ticked again: no port; otherwise that one, remembered for next time.
    const bool connected = port == (input ? m_midi->ConnectedInput() : m_midi->ConnectedOutput());
    // The empty name disconnects. The stable form is used for connecting as well as for storing,
    // while the tick is decided by comparing the full port names.
    const std::string wanted = connected ? std::string() : MidiInput::StableName(port);
    if (input)
        m_midi->SetInput(wanted);
    else
        m_midi->SetOutput(wanted);
    if (wxConfigBase* config = EditorApp::Get() ? EditorApp::Get()->GetConfig() : nullptr) {
        // An empty name is written too, so a port that was switched off stays off in the next run.
        config->Write(input ? kMidiInputKey : kMidiOutputKey, wxString::FromUTF8(wanted));
        config->Flush();
    }
}
