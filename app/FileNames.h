#pragma once
// File names between the toolkit and the libraries. The toolkit holds a
// file name as the wxString its file-name conversion (wxConvFileName) makes
// of the name's bytes; its dialogs, drops, recent list and file tests all
// use that conversion, so a name that is not UTF-8 ("caf\xe9.mp4" from a
// Latin-1 system) stays that file everywhere in the toolkit. The libraries
// take the wide form of common/WideUtf8.h instead (each byte that is not
// UTF-8 as U+DC00 + byte).

#include <string>

#include <wx/string.h>

// The wide path Movira and Kestrine take for the file the toolkit names;
// empty when the name has no bytes in the file-name conversion.
std::wstring LibraryPath(const wxString& name);

// The toolkit's name for a file the libraries name (LibraryPath back).
wxString ToolkitName(const std::wstring& libraryPath);

// The name's own bytes, as the file system holds them (empty as above).
std::string FileNameBytes(const wxString& name);

// The name for the eye (the status bar): its UTF-8 characters as they are,
// a byte that is not UTF-8 as U+FFFD, as GTK shows such names.
wxString DisplayFileName(const wxString& name);
