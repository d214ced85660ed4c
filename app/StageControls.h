#pragma once
// What the main window needs for performing: the keyboard, the OSC remote
// control and the "View" menu. Every input goes through the same
// performance actions, those of the window's performance model.
//
// Owned by the EditorWindow it serves and destroyed before the window's own
// resources, so the remote control's thread has stopped by then.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/weakref.h>

#include "Commands.h"
#include "EventTime.h"
#include "Performance.h"
#include "Quantize.h"

class EditorWindow;
class LinkClock;
class MidiInput;
class OscRemote;
class wxMenu;
class wxMenuEvent;
class wxCheckBox;
class wxChoice;
class BeatLight;
struct MidiMessage;
class wxTimerEvent;
class OutputWindow;

class StageControls : public wxEvtHandler, public wxEventFilter, public PerformanceListener {
public:
    // Window ids of what this adds to the main window.
    enum : int {
        ID_VIEW_OUTPUT = 10040,
        ID_VIEW_FULLSCREEN = 10041,
        ID_LINK = 10042,
        ID_MIDI_CLOCK = 10043,
        ID_QUANTIZE = 10044,
        ID_BEAT_LIGHT = 10045,
        ID_MTC = 10046,
        ID_MIDI_LEARN = 10047,
        ID_MIDI_CLEAR = 10048,
        ID_MIDI_SEND_CLOCK = 10049,
        // The "MIDI" menu's ports.
        ID_MIDI_FIRST = 10100,
        ID_MIDI_LAST = 10163,
    };

    // Settings keys: the remote control's UDP port (0 turns it off) and the
    // local address it listens on.
    static constexpr const char* kOscPortKey = "OscPort";
    static constexpr const char* kOscAddressKey = "OscAddress";
    static constexpr int kDefaultOscPort = 9000;
    // Settings keys of MIDI: "alsa" or "jack" (the default: ALSA where the
    // system has its sequencer), and a unique part of the name of the port
    // to take messages from and of the one to send to. The group [MidiMap]
    // binds messages to commands (MidiMap.h).
    static constexpr const char* kMidiApiKey = "MidiApi";
    static constexpr const char* kMidiInputKey = "MidiInput";
    static constexpr const char* kMidiOutputKey = "MidiOutput";
    // 1: send MIDI clock on the output ("MIDI > Send Clock"); 0: not.
    static constexpr const char* kMidiClockOutKey = "MidiClockOut";
    // Milliseconds of MIDI Time Code at which the clip's phase is 0.
    static constexpr const char* kMtcOffsetKey = "MtcOffset";
    // "Quantize:" as last chosen: 0 Off, 1 Beat, 2 Bar.
    static constexpr const char* kQuantizeKey = "Quantize";

    StageControls(EditorWindow& window, Performance& performance);
    ~StageControls() override;

    // A key pressed anywhere in the main window (or handed on by the output
    // window). True when it was one of the performance keys and was used.
    bool HandleKey(const wxKeyEvent& event);

    // The performance keys as a person reads them: the key's name, the
    // command it gives and, where it gives it only so, how.
    struct KeyHelp {
        wxString key;
        const char* command;
        wxString how;
    };
    static std::vector<KeyHelp> Keys();
    // The keys that give command, for a control's tooltip ("Space"), or
    // nothing.
    static wxString KeysOf(const char* command);

    // The port the remote control listens on, 0 when it does not.
    int RemotePort() const;

    Performance& Actions() { return m_performance; }
    // What every input runs its commands on: the performance, with cues,
    // keyframe jumps and play quantized as "Quantize:" says.
    QuantizedActions& Inputs() { return m_quantized; }
    // "Quantize:" (Off, Beat, Bar).
    wxChoice* QuantizeChoice() const { return m_quantizeChoice; }

    // Opens the output window (full screen on the second display when there
    // is one) or closes it.
    void ToggleOutputWindow();
    // Full screen on or off for the output window, opening it when needed.
    void ToggleOutputFullScreen();
    // The commands "output" and "fullscreen": open (true), closed or, with
    // none, switched.
    void SetOutput(std::optional<bool> open);
    void SetFullScreen(std::optional<bool> on);
    // The output window, null while it is closed.
    OutputWindow* Output() const { return m_output.get(); }

    // "Link": the tempo session of the local network (null until first
    // ticked).
    wxCheckBox* LinkCheck() const { return m_linkCheck; }
    LinkClock* Link() const { return m_link.get(); }
    // Takes the beat period and beat 0 from the session (while linked), as
    // every timer tick does before the frame clock runs.
    void FollowLink();
    // "MIDI Clock": the tempo and beat 0 from the MIDI input's clock, Start,
    // Stop and Continue as ">" (excludes "Link").
    wxCheckBox* MidiClockCheck() const { return m_midiClockCheck; }
    void FollowMidiClock();
    // "MTC": the clip's phase from the MIDI input's timecode over the clip's
    // duration (excludes "Link" and "MIDI Clock").
    wxCheckBox* MtcCheck() const { return m_mtcCheck; }
    void FollowTimecode();
    // The beat indicator.
    BeatLight* Light() const { return m_beatLight; }
    // The MIDI input, null without one.
    MidiInput* Midi() const { return m_midi.get(); }

private:
    void StartRemote();
    // MIDI (StageMidi.cpp): started from the settings, with its menu.
    void StartMidi();
    void AddMidiMenu();
    void OnMidiMenuOpen(wxMenuEvent& event);
    void FillMidiMenu();
    void OnMidiPort(wxCommandEvent& event);
    // The value a MIDI switch or encoder starts from; none when not known.
    std::optional<double> Current(CommandId id) const;
    void AddViewMenu();
    void AddLinkCheck();
    void AddMidiClockCheck();
    void AddQuantizeChoice();
    void AddMtcCheck();
    void OnMtcToggle(wxCommandEvent& event);
    // The check boxes, the session and the MIDI input follow the model's
    // source; "Quantize:" and its setting the model's mode.
    void TempoSourceChanged(TempoSource source) override;
    void QuantizeChanged(Quantize mode) override;
    // Joins the Link session (or leaves it) when it is not so already.
    void LinkTo(bool on);
    void OnMidiLearn(wxCommandEvent& event);
    void OnMidiClear(wxCommandEvent& event);
    void OnMidiSendClock(wxCommandEvent& event);
    // The clock out's state from the performance, each tick.
    void FeedClockOut();
    // A learned control for the [MidiMap] key: stored, and the bindings
    // read again.
    void Learned(const std::string& key, const MidiMessage& message);
    void SayStatus(const wxString& text);
    void OnQuantize(wxCommandEvent& event);
    // Fits the bottom pane to a control added to it.
    void FitBottomPane(wxWindow* panel);
    // A check box put right after `before` in its row of the bottom pane,
    // described for tooltips and screen readers; null when there is no row.
    wxCheckBox* AddCheckAfter(wxWindow* before, int id, const wxString& label,
                              const wxString& description);
    // True while a field that takes typed text has the focus.
    static bool TypingHasFocus();

    // Sees every key release of the program, to tell a held key's repeats
    // from new presses, and the clicks that should leave the keys to the
    // performance (a number field's buttons, a panel's background).
    int FilterEvent(wxEvent& event) override;
    bool IsRepeat(const wxKeyEvent& event);
    // Moves the focus out of any field, to the canvas, where the keys act.
    void GiveKeysBack();
    void OnActivate(wxActivateEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnViewOutput(wxCommandEvent& event);
    void OnViewFullScreen(wxCommandEvent& event);
    void OnUpdateViewOutput(wxUpdateUIEvent& event);
    void OnLinkToggle(wxCommandEvent& event);
    void OnMidiClockToggle(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    EditorWindow& m_window;
    Performance& m_performance;
    QuantizedActions m_quantized;
    wxChoice* m_quantizeChoice = nullptr;
    BeatLight* m_beatLight = nullptr;
    wxCheckBox* m_mtcCheck = nullptr;
    double m_mtcOffsetSeconds = 0.0;
    bool m_sendClock = false;
    std::unique_ptr<OscRemote> m_remote;
    std::unique_ptr<MidiInput> m_midi;
    wxMenu* m_midiMenu = nullptr;
    wxCheckBox* m_midiClockCheck = nullptr;
    // The ports the "MIDI" menu lists: input (true) or output, and the name.
    std::vector<std::pair<bool, std::string>> m_midiPorts;
    EventTime m_keyTime;
    std::set<int> m_heldKeys;
    // The number field a button went down on, and its value then.
    wxWindow* m_pressedField = nullptr;
    double m_pressedValue = 0.0;
    wxWeakRef<OutputWindow> m_output;
    wxCheckBox* m_linkCheck = nullptr;
    std::unique_ptr<LinkClock> m_link;
    // The beat period last taken from the session: a different one in the
    // window was tapped (or sent) and is proposed to the session.
    double m_linkedPeriod = 0.0;
    wxString m_peersText;
};
