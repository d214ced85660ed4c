// Program entry: the toolkit's GUI entry point runs the one EditorApp.
#include "EditorApp.h"

wxIMPLEMENT_APP(EditorApp);
