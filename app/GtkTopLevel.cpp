/*
 * Reaches through toolkit windows to the GTK widgets beneath and calls GTK on them directly. Each
 * function first checks that the handle exists and has the GTK type it needs, and otherwise
 * returns without effect.
 */
#include "GtkTopLevel.h"

#include <gtk/gtk.h>

#include <wx/toplevel.h>

namespace gtktoplevel {

void PrepareFirstShow(wxTopLevelWindow* window) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget || !GTK_IS_WINDOW(widget) || gtk_widget_get_realized(widget)) return;
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
    // GTK reports -1 for a dimension that has no default, so this also leaves alone a window that
    // was never given a size.
    if (width <= 1 || height <= 1) return;
    // Only the recorded allocation: realising then keeps it instead of
    // laying the children out at GTK's 1x1 placeholder.
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_set_allocation(widget, &allocation);
}

void Move(wxTopLevelWindow* window, int x, int y) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (widget && GTK_IS_WINDOW(widget)) gtk_window_move(GTK_WINDOW(widget), x, y);
}

void ShowScrollBars(wxWindow* control, bool horizontal, bool vertical) {
    GtkWidget* widget = control->GetHandle();
    if (!widget || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget),
                                   horizontal ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                   vertical ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
}

}  // namespace gtktoplevel
