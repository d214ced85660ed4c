/*
 * Turns each performance action into a change of the window's state. Setting a wx control from
 * code sends no event, so the play and stream actions set the value and then send the click
 * themselves; the slider, spin and text actions only set the value. The tempo actions work on the
 * window's beat members and show the text that comes back.
 */
#include "WindowActions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "EditorWindow.h"
#include "FrameClock.h"
#include "WindowIds.h"
#include "kestrine.h"
#include "movira.h"

namespace {

constexpr int kNameLength = 50;  // wide characters, terminator included

// The values are matched to ClockMembers by position, so their order must follow its declaration.
ClockMembers MembersOf(EditorWindow& w) {
    return {w.m_position, w.m_lastTapTime, w.m_tapCount,
            w.m_tapIntervalSum, w.m_beatPeriod, w.m_beatOrigin};
}

// The event a click on control sends, so that the window's handler runs.
void SendClick(wxWindow* control, wxEventType type, bool value) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value ? 1 : 0);
    // Handlers run before this returns, so a caller can rely on their effects in its next step.
    control->ProcessWindowEvent(event);
}

}  // namespace

void WindowActions::Play(bool playing) {
    // Repeating the current state sends no second click.
    if (m_window.m_playToggle->GetValue() == playing) return;
    m_window.m_playToggle->SetValue(playing);
    SendClick(m_window.m_playToggle, wxEVT_TOGGLEBUTTON, playing);
}

void WindowActions::Tap(double clipTime) {
    const std::optional<std::string> tempo = FrameClock::BeatTap(MembersOf(m_window), clipTime);
    // No tempo from this tap leaves the old text standing.
    if (tempo) m_window.m_bpmText->ChangeValue(*tempo);
}

void WindowActions::SetBpm(double bpm, double clipTime) {
    m_window.m_bpmText->ChangeValue(SetTempoAsTapped(MembersOf(m_window), bpm, clipTime));
}

void WindowActions::ClearBeat() {
    m_window.m_bpmText->ChangeValue(FrameClock::ClearBeat(MembersOf(m_window)));
}

void WindowActions::SetBeatCount(int count) { m_window.m_beatCountSpin->SetValue(count); }

void WindowActions::SetPosition(double position) {
    wxSlider* slider = m_window.m_positionSlider;
    const int min = slider->GetMin();
    const int max = slider->GetMax();
    // The position is a fraction of the slider's maximum: with 300, 0.5 gives 150, and 1.2 gives
    // 360, clamped to 300.
    const long value = std::lround(position * max);
    slider->SetValue(static_cast<int>(std::clamp<long>(value, min, max)));
}

void WindowActions::LoadSequence(const std::wstring& name) {
    void* global = m_window.GetGlobalStore();
    if (!global) return;
    if (tbLoadSequence(global, name.c_str())) return;
    // Not in the global store: the video's, copied into the global store's
    // current sequence, which playback follows.
    void* media = m_window.GetMediaStore();
    tbSequence* globalSeq = tbGetCurrentSeqData(global);
    tbSequence* mediaSeq = tbGetCurrentSeqData(media);
    if (!media || !globalSeq || !mediaSeq) return;
    // Copies only after a successful load, overwriting the global sequence in place; tbSequence
    // must stay trivially copyable for this.
    if (tbLoadSequence(media, name.c_str())) std::memcpy(globalSeq, mediaSeq, sizeof(tbSequence));
}

void WindowActions::JumpToKeyframe(const std::wstring& name) {
    void* media = m_window.GetMediaStore();
    void* video = m_window.GetVideoHandle();
    if (!media || !video) return;
    const double frameCount = qlGetFrameCount(video);
    wchar_t found[kNameLength];
    const int count = tbGetKeyFrameCount(media);
    for (int i = 0; i < count; ++i) {
        double position = 0;
        // The first keyframe with this exact name wins; names longer than 49 characters cannot
        // match.
        if (tbGetKeyFrameName(media, i, found, kNameLength) && name == found &&
            tbGetKeyFramePosition(media, i, &position)) {
            // The cast drops the fraction: 0.5 of 301 frames gives 150.
            m_window.m_positionSlider->SetValue(static_cast<int>(position * frameCount));
            return;
        }
    }
}

void WindowActions::SetStream(bool on, std::optional<int> port) {
    wxCheckBox* check = m_window.m_streamCheck;
    if (port && *port != m_window.m_portSpin->GetValue()) {
        // The port cannot change under a running stream: stop it first.
        if (check->GetValue()) {
            check->SetValue(false);
            SendClick(check, wxEVT_CHECKBOX, false);
        }
        m_window.m_portSpin->SetValue(*port);
    }
    // After a port change stopped the stream, the box is unticked, so on = true ticks it again
    // here and restarts on the new port.
    if (check->GetValue() == on) return;
    check->SetValue(on);
    SendClick(check, wxEVT_CHECKBOX, on);
}
