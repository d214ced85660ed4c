// What assistive technology is told about the option controls: each one is
// named after its visible label and tied to it (the labels are separate
// static texts, so nothing else links them). Read back through ATK, which is
// what the accessibility bus serves to a screen reader.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "AppTestSupport.h"
#include "app/Accessibility.h"

namespace {

// The static text right before control in its sizer row.
wxWindow* LabelBefore(wxWindow* control) {
    wxSizer* row = control->GetContainingSizer();
    if (!row) return nullptr;
    wxWindow* previous = nullptr;
    for (wxSizerItem* item : row->GetChildren()) {
        if (item->GetWindow() == control) return previous;
        previous = item->GetWindow();
    }
    return nullptr;
}

}  // namespace

using AccessibilityTest = AppTest;

// Catches a check box, choice or spin control that a screen reader would
// announce by its kind alone ("check box" for "Stream:"), a name taken from
// the wrong label, and a control not tied to its label.
TEST_F(AccessibilityTest, OptionControlsAreNamedAndLabelledByTheirLabels) {
    EditorWindow* w = MakeWindow();
    const struct {
        wxWindow* control;
        const char* name;
    } cases[] = {
        {w->m_setYCheck, "Set Y"},          {w->m_interpolationChoice, "Interpolation"},
        {w->m_lengthChoice, "Length"},      {w->m_setLengthCheck, "Set Len"},
        {w->m_loopCheck, "Loop"},           {w->m_randomCheck, "Random"},
        {w->m_beatCountSpin, "Beat Count"}, {w->m_portSpin, "Port"},
        {w->m_streamCheck, "Stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(accessibility::Name(c.control), c.name);
        wxWindow* label = LabelBefore(c.control);
        ASSERT_NE(dynamic_cast<wxStaticText*>(label), nullptr);
        EXPECT_EQ(label->GetLabel(), wxString(c.name) + ":");
        EXPECT_TRUE(accessibility::IsLabelledBy(c.control, label));
        // Not tied to a neighbour's label.
        EXPECT_FALSE(accessibility::IsLabelledBy(c.control, LabelBefore(label)));
    }
    // The tempo field has no label of its own: what it shows is a number.
    EXPECT_EQ(accessibility::Name(w->m_bpmText), "Tempo (BPM)");
}

// Catches a control of the bottom pane without a tooltip, or whose tooltip
// a screen reader does not get (no accessible description, or another
// text), and a tooltip that does not name the key of its command.
TEST_F(AccessibilityTest, EveryControlSaysWhatItDoesAsTooltipAndDescription) {
    EditorWindow* w = MakeWindow();
    wxWindow* panel = wxWindow::FindWindowById(10003, w);
    ASSERT_NE(panel, nullptr);
    int controls = 0;
    for (wxWindow* child : panel->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) || child->GetName() == "rangeStrip") continue;
        SCOPED_TRACE(std::string(child->GetName().utf8_str()) + " " +
                     std::to_string(child->GetId()));
        const wxString tip = child->GetToolTipText();
        EXPECT_GT(tip.length(), 10u);
        EXPECT_EQ(accessibility::Description(child), tip);
        ++controls;
    }
    // Slider, { } > BEAT Link "MIDI Clock" MTC, Quantize, the beat light,
    // "Clear Beat", tempo, Set Y, Interpolation, Length, Set Len, Loop,
    // Random, two spin controls, Stream.
    EXPECT_EQ(controls, 21);
    // The keys come from the key bindings of the commands.
    EXPECT_TRUE(w->m_playToggle->GetToolTipText().Contains("Key: Space"))
        << w->m_playToggle->GetToolTipText();
    EXPECT_TRUE(wxWindow::FindWindowById(10016, w)->GetToolTipText().Contains("Key: B"));
    // A label says what its control does too.
    wxWindow* label = LabelBefore(w->m_loopCheck);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetToolTipText(), w->m_loopCheck->GetToolTipText());
}
