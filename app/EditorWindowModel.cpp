// The window's side of the performance model: its controls mirrored into
// the model, and the model's changes shown in the controls (the window is
// the model's listener). Actions that a click on a control stands for run
// that control's own handler, as the click would.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "EditorWindow.h"
#include "PositionSlider.h"
#include "StageControls.h"
#include "display/Canvas.h"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

namespace {

// The event a click on control sends, so that the window's handler runs.
void SendClick(wxWindow* control, wxEventType type, bool value) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value ? 1 : 0);
    control->ProcessWindowEvent(event);
}

}  // namespace

void EditorWindow::MirrorControls() {
    m_perf.SetPlaying(m_playToggle->GetValue());
    m_perf.MirrorBeatCount(m_beatCountSpin->GetValue());
    m_perf.MirrorPort(m_portSpin->GetValue());
    m_perf.MirrorFrame(m_positionSlider->GetValue(), m_positionSlider->GetMin(),
                       m_positionSlider->GetMax());
    EditOptions& options = m_perf.Options();
    options.setY = m_setYCheck->GetValue();
    options.interpolation = m_interpolationChoice->GetSelection();
    options.lengthSelection = m_lengthChoice->GetSelection();
    options.setLength = m_setLengthCheck->GetValue();
    options.loop = m_loopCheck->GetValue();
    options.random = m_randomCheck->GetValue();
}

void EditorWindow::OnControlChanged(wxCommandEvent& event) {
    MirrorControls();
    // The control's own handler (the stream check box's) runs next.
    event.Skip();
}

void EditorWindow::TempoChanged(const std::string& text) {
    m_tempoShown = wxString::FromUTF8(text);
    // Not over what is being typed: the field takes the tempo when left.
    if (m_bpmText && !m_bpmText->HasFocus() && m_bpmText->GetValue() != m_tempoShown)
        m_bpmText->ChangeValue(m_tempoShown);
}

void EditorWindow::GlobalStoreChanged(void* store) {
    // The segments of its current sequence.
    if (m_propertyPanel) m_propertyPanel->ShowSequence();
    if (!m_sequencePanel) return;
    m_sequencePanel->FillBranch(m_sequencePanel->m_globalKeyframes, m_sequencePanel->m_globalRanges,
                                m_sequencePanel->m_globalSequences, store);
}

void EditorWindow::MediaStoreChanged(void* store) {
    if (!m_sequencePanel) return;
    m_sequencePanel->FillBranch(m_sequencePanel->m_mediaKeyframes, m_sequencePanel->m_mediaRanges,
                                m_sequencePanel->m_mediaSequences, store);
}

void EditorWindow::SequenceChanged() {
    if (m_canvas) m_canvas->Refresh(false);
    if (m_propertyPanel) m_propertyPanel->ShowSequence();
}

void EditorWindow::PlayRequested(bool playing) {
    if (m_playToggle->GetValue() == playing) return;
    m_playToggle->SetValue(playing);
    SendClick(m_playToggle, wxEVT_TOGGLEBUTTON, playing);
}

void EditorWindow::BeatCountChanged(int count) { m_beatCountSpin->SetValue(count); }

void EditorWindow::FrameChanged(int frame) { m_positionSlider->SetValue(frame); }

void EditorWindow::StreamRequested(bool on, std::optional<int> port) {
    wxCheckBox* check = m_streamCheck;
    if (port && *port != m_portSpin->GetValue()) {
        // The port cannot change under a running stream: stop it first.
        if (check->GetValue()) {
            check->SetValue(false);
            SendClick(check, wxEVT_CHECKBOX, false);
        }
        m_portSpin->SetValue(*port);
        m_perf.MirrorPort(*port);
    }
    if (check->GetValue() == on) return;
    check->SetValue(on);
    SendClick(check, wxEVT_CHECKBOX, on);
}

void EditorWindow::OutputRequested(std::optional<bool> open) {
    if (m_stage) m_stage->SetOutput(open);
}

void EditorWindow::FullScreenRequested(std::optional<bool> on) {
    if (m_stage) m_stage->SetFullScreen(on);
}

void EditorWindow::RangeMarkRequested(bool end) {
    wxButton* button = end ? m_rangeEndButton : m_rangeStartButton;
    // The buttons take no press while playing, and neither does this.
    if (!button->IsEnabled()) return;
    SendClick(button, wxEVT_BUTTON, false);
}

void EditorWindow::LoopRequested(bool on) {
    if (m_loopCheck->GetValue() == on) return;
    m_loopCheck->SetValue(on);
    SendClick(m_loopCheck, wxEVT_CHECKBOX, on);
}
