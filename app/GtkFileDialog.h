#pragma once
// What a file dialog needs from GTK that the toolkit's own calls do not do.

#include <wx/string.h>

class wxFileDialog;

namespace gtkfiledialog {

// The file chosen in an open dialog, as the toolkit holds file names (its
// file-name conversion). The toolkit's GetPath() reads the chooser's name
// as UTF-8, which gives an empty path for a name that is not UTF-8; the
// chooser itself holds the name's bytes. Empty when nothing is chosen.
wxString ChosenFile(const wxFileDialog& dialog);

}  // namespace gtkfiledialog
