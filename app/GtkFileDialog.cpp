/*
 * Reads the chosen name straight from GTK's file chooser and decodes it with wxConvFileName,
 * falling back to GetPath() when the dialog is no GTK chooser.
 */
#include "GtkFileDialog.h"

#include <gtk/gtk.h>

#include <wx/filedlg.h>
#include <wx/strconv.h>

namespace gtkfiledialog {

wxString ChosenFile(const wxFileDialog& dialog) {
    GtkWidget* widget = dialog.GetHandle();
    if (!widget || !GTK_IS_FILE_CHOOSER(widget)) return dialog.GetPath();
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget));
    if (!name) return wxString();
    const wxString chosen(name, *wxConvFileName);
    g_free(name);
    return chosen;
}

}  // namespace gtkfiledialog
