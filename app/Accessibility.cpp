#include "Accessibility.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace accessibility {

namespace {

// The few GTK and ATK entry points needed, with their C signatures. The
// values of the ATK relation types are part of ATK's stable interface.
using GtkWidgetPtr = void*;
using AtkObjectPtr = void*;
constexpr int kAtkRelationLabelledBy = 4;

struct Entry {
    AtkObjectPtr (*getAccessible)(GtkWidgetPtr) = nullptr;            // gtk_widget_get_accessible
    void (*setMnemonicWidget)(GtkWidgetPtr, GtkWidgetPtr) = nullptr;  // gtk_label_set_mnemonic_widget
    unsigned long (*labelType)() = nullptr;                           // gtk_label_get_type
    int (*instanceIsA)(void*, unsigned long) = nullptr;               // g_type_check_instance_is_a
    void (*setName)(AtkObjectPtr, const char*) = nullptr;             // atk_object_set_name
    const char* (*getName)(AtkObjectPtr) = nullptr;                   // atk_object_get_name
    int (*addRelationship)(AtkObjectPtr, int, AtkObjectPtr) = nullptr;  // atk_object_add_relationship
    void* (*refRelationSet)(AtkObjectPtr) = nullptr;                  // atk_object_ref_relation_set
    void* (*getRelationByType)(void*, int) = nullptr;                 // atk_relation_set_get_relation_by_type
    void* (*getTarget)(void*) = nullptr;                              // atk_relation_get_target (GPtrArray*)
    void (*unref)(void*) = nullptr;                                   // g_object_unref
    void (*windowMove)(GtkWidgetPtr, int, int) = nullptr;             // gtk_window_move
    bool ok = false;
};

template <typename F>
void Find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const Entry& Api() {
    static const Entry entry = [] {
        Entry e;
        Find(e.getAccessible, "gtk_widget_get_accessible");
        Find(e.setMnemonicWidget, "gtk_label_set_mnemonic_widget");
        Find(e.labelType, "gtk_label_get_type");
        Find(e.instanceIsA, "g_type_check_instance_is_a");
        Find(e.setName, "atk_object_set_name");
        Find(e.getName, "atk_object_get_name");
        Find(e.addRelationship, "atk_object_add_relationship");
        Find(e.refRelationSet, "atk_object_ref_relation_set");
        Find(e.getRelationByType, "atk_relation_set_get_relation_by_type");
        Find(e.getTarget, "atk_relation_get_target");
        Find(e.unref, "g_object_unref");
        Find(e.windowMove, "gtk_window_move");
        e.ok = e.getAccessible && e.setMnemonicWidget && e.labelType && e.instanceIsA &&
               e.setName && e.getName && e.addRelationship && e.refRelationSet &&
               e.getRelationByType && e.getTarget && e.unref;
        return e;
    }();
    return entry;
}

AtkObjectPtr AccessibleOf(wxWindow* window) {
    if (!window || !Api().ok) return nullptr;
    GtkWidgetPtr widget = window->GetHandle();
    return widget ? Api().getAccessible(widget) : nullptr;
}

// GPtrArray's public layout: the element array, then the length.
struct PtrArray {
    void** pdata;
    unsigned len;
};

}  // namespace

void SetName(wxWindow* control, const wxString& name) {
    if (AtkObjectPtr accessible = AccessibleOf(control))
        Api().setName(accessible, name.utf8_str().data());
}

void TieLabel(wxWindow* label, wxWindow* control) {
    if (!label || !control) return;
    wxString text = label->GetLabel();
    text.Trim();
    if (text.EndsWith(":")) text.RemoveLast();
    SetName(control, text);
    AtkObjectPtr labelAccessible = AccessibleOf(label);
    AtkObjectPtr controlAccessible = AccessibleOf(control);
    if (!labelAccessible || !controlAccessible) return;
    // A GTK label that names its control ties both ways (label-for on the
    // label, labelled-by on the control); the relation is also added
    // directly, for labels that are not GTK labels.
    GtkWidgetPtr labelWidget = label->GetHandle();
    if (Api().instanceIsA(labelWidget, Api().labelType()))
        Api().setMnemonicWidget(labelWidget, control->GetHandle());
    Api().addRelationship(controlAccessible, kAtkRelationLabelledBy, labelAccessible);
}

void MoveTopLevel(wxWindow* window, int x, int y) {
    if (!window || !Api().windowMove || !window->GetHandle()) return;
    Api().windowMove(window->GetHandle(), x, y);
}

wxString Name(wxWindow* window) {
    AtkObjectPtr accessible = AccessibleOf(window);
    if (!accessible) return wxString();
    const char* name = Api().getName(accessible);
    return name ? wxString::FromUTF8(name) : wxString();
}

bool IsLabelledBy(wxWindow* control, wxWindow* label) {
    AtkObjectPtr controlAccessible = AccessibleOf(control);
    AtkObjectPtr labelAccessible = AccessibleOf(label);
    if (!controlAccessible || !labelAccessible) return false;
    void* set = Api().refRelationSet(controlAccessible);
    if (!set) return false;
    bool found = false;
    if (void* relation = Api().getRelationByType(set, kAtkRelationLabelledBy)) {
        const auto* targets = static_cast<const PtrArray*>(Api().getTarget(relation));
        for (unsigned i = 0; targets && i < targets->len; ++i)
            if (targets->pdata[i] == labelAccessible) found = true;
    }
    Api().unref(set);
    return found;
}

}  // namespace accessibility
