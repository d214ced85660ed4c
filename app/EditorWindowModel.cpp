// The window's side of the performance model: a control's event becomes the
// model's action, and the model's changes are shown in the controls (the
// window is the model's listener). The controls hold no value of their own
// that anything reads: they show the model's. Setting a control from here
// sends no event (the toolkit sends none for a value set by the program),
// and an action that changes nothing tells nothing, so no change echoes.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "EditorWindow.h"
#include "PositionSlider.h"
#include "StageControls.h"
#include "WindowIds.h"
#include "display/Canvas.h"
#include "sequence/PropertyPanel.h"
#include "sequence/SequencePanel.h"

using namespace window_ids;

// The changed control's value, as the control has it at its event; only
// that one option changes.
void EditorWindow::OnOptionChanged(wxCommandEvent& event) {
    EditOptions options = m_perf.Options();
    switch (event.GetId()) {
    case ID_SET_Y: options.setY = m_setYCheck->GetValue(); break;
    case ID_INTERPOLATION: options.interpolation = m_interpolationChoice->GetSelection(); break;
    case ID_LENGTH: options.lengthSelection = m_lengthChoice->GetSelection(); break;
    case ID_SET_LENGTH: options.setLength = m_setLengthCheck->GetValue(); break;
    case ID_LOOP: options.loop = m_loopCheck->GetValue(); break;
    case ID_RANDOM: options.random = m_randomCheck->GetValue(); break;
    default: return;
    }
    m_perf.SetEditOptions(options);
}

void EditorWindow::OnNumberChanged(wxSpinEvent& event) {
    if (event.GetId() == ID_BEAT_COUNT) m_perf.SetBeatCount(m_beatCountSpin->GetValue());
    if (event.GetId() == ID_PORT) m_perf.SetPort(m_portSpin->GetValue());
}

void EditorWindow::OnSliderMoved(wxCommandEvent& event) {
    m_perf.SetFrame(m_positionSlider->GetValue());
    event.Skip();
}

void EditorWindow::TempoChanged(const std::string& text) {
    const wxString shown = wxString::FromUTF8(text);
    // Not over what is being typed: the field takes the tempo when left.
    if (m_bpmText && !m_bpmText->HasFocus() && m_bpmText->GetValue() != shown)
        m_bpmText->ChangeValue(shown);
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

void EditorWindow::PlayingChanged(bool playing) {
    m_playToggle->SetValue(playing);
    // The position is the clock's while playing.
    m_positionSlider->Enable(!playing);
    m_rangeStartButton->Enable(!playing);
    m_rangeEndButton->Enable(!playing);
    m_canvas->Refresh(false);  // the play cursor is drawn otherwise while playing
}

void EditorWindow::BeatCountChanged(int count) { m_beatCountSpin->SetValue(count); }

void EditorWindow::FrameChanged(int frame) { m_positionSlider->SetValue(frame); }

void EditorWindow::FrameRangeChanged(int min, int max) { m_positionSlider->SetRange(min, max); }

void EditorWindow::RangeChanged(int start, int end) { m_positionSlider->SetSelection(start, end); }

void EditorWindow::StreamChanged(bool on, int port) {
    m_streamCheck->SetValue(on);
    m_portSpin->SetValue(port);
    // The port cannot change under a running stream (a command may still
    // move it: the stream goes on on the new one).
    m_portSpin->Enable(!on);
    ShowStreamStatus();
}

void EditorWindow::EditOptionsChanged(const EditOptions& options) {
    m_setYCheck->SetValue(options.setY);
    m_interpolationChoice->SetSelection(options.interpolation);
    m_lengthChoice->SetSelection(options.lengthSelection);
    m_setLengthCheck->SetValue(options.setLength);
    m_loopCheck->SetValue(options.loop);
    m_randomCheck->SetValue(options.random);
}

void EditorWindow::OutputRequested(std::optional<bool> open) {
    if (m_stage) m_stage->SetOutput(open);
}

void EditorWindow::FullScreenRequested(std::optional<bool> on) {
    if (m_stage) m_stage->SetFullScreen(on);
}
