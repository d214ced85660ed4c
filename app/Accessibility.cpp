/*
 * Sets and reads back the names, descriptions and label relations that ATK holds for a window's
 * GTK widget. Setters and readers alike go through AccessibleOf, which looks the object up afresh
 * on each call, so nothing is cached here. When a window is null or has no native widget there is
 * no object: the ATK part of a setter is then skipped, and a reader returns an empty string or
 * false.
 */
#include "Accessibility.h"

#include <gtk/gtk.h>

#include <wx/window.h>

namespace accessibility {

namespace {

// The object returned is borrowed from the widget, so callers must not unref it.
AtkObject* AccessibleOf(wxWindow* window) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetName(wxWindow* control, const wxString& name) {
    if (AtkObject* accessible = AccessibleOf(control))
        atk_object_set_name(accessible, name.utf8_str().data());
}

void Describe(wxWindow* control, const wxString& text) {
    if (!control) return;
    control->SetToolTip(text);
    if (AtkObject* accessible = AccessibleOf(control))
        atk_object_set_description(accessible, text.utf8_str().data());
}

void TieLabel(wxWindow* label, wxWindow* control) {
    if (!label || !control) return;
    wxString text = label->GetLabel();
    text.Trim();
    // Trailing blanks are already gone, so "Tempo: " ends up as "Tempo"; a single colon is
    // dropped, so "Tempo::" keeps one.
    if (text.EndsWith(":")) text.RemoveLast();
    SetName(control, text);
    AtkObject* labelAccessible = AccessibleOf(label);
    AtkObject* controlAccessible = AccessibleOf(control);
    if (!labelAccessible || !controlAccessible) return;
    // A GTK label that names its control ties both ways (label-for on the
    // label, labelled-by on the control); the relation is also added
    // directly, for labels that are not GTK labels.
    GtkWidget* labelWidget = label->GetHandle();
    if (GTK_IS_LABEL(labelWidget))
        gtk_label_set_mnemonic_widget(GTK_LABEL(labelWidget), control->GetHandle());
    atk_object_add_relationship(controlAccessible, ATK_RELATION_LABELLED_BY, labelAccessible);
}

wxString Name(wxWindow* window) {
    AtkObject* accessible = AccessibleOf(window);
    const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
    return name ? wxString::FromUTF8(name) : wxString();
}

wxString Description(wxWindow* window) {
    AtkObject* accessible = AccessibleOf(window);
    const char* text = accessible ? atk_object_get_description(accessible) : nullptr;
    return text ? wxString::FromUTF8(text) : wxString();
}

bool IsLabelledBy(wxWindow* control, wxWindow* label) {
    AtkObject* controlAccessible = AccessibleOf(control);
    AtkObject* labelAccessible = AccessibleOf(label);
    if (!controlAccessible || !labelAccessible) return false;
    // This call hands over a reference, released below. The relation and its target array are
    // borrowed from the set, so they are read before that release.
    AtkRelationSet* set = atk_object_ref_relation_set(controlAccessible);
    if (!set) return false;
    bool found = false;
    if (AtkRelation* relation =
            atk_relation_set_get_relation_by_type(set, ATK_RELATION_LABELLED_BY)) {
        GPtrArray* targets = atk_relation_get_target(relation);
        for (guint i = 0; targets && i < targets->len; ++i)
            if (g_ptr_array_index(targets, i) == labelAccessible) found = true;
    }
    g_object_unref(set);
    return found;
}

}  // namespace accessibility
