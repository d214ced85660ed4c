/*
 * Carries file names between the toolkit's wxString and the libraries' wide form by way of their
 * raw bytes, so names that are not UTF-8 survive.
 */
#include "FileNames.h"

#include <optional>

#include <wx/strconv.h>

#include "WideUtf8.h"

std::string FileNameBytes(const wxString& name) {
    const wxScopedCharBuffer bytes = name.fn_str();
    return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}

std::wstring LibraryPath(const wxString& name) {
    return tamber::wideFromPathBytes(FileNameBytes(name));
}

wxString ToolkitName(const std::wstring& libraryPath) {
    const std::optional<std::string> bytes = tamber::pathBytesFromWide(libraryPath);
    return bytes ? wxString(bytes->c_str(), *wxConvFileName) : wxString();
}

wxString DisplayFileName(const wxString& name) {
    std::wstring shown = LibraryPath(name);
    // A byte 0xE9 arrives as U+DCE9 and becomes one U+FFFD; the result no longer names the file.
    for (wchar_t& c : shown)
        if (tamber::isEscapedByte(static_cast<char32_t>(c))) c = L'\uFFFD';
    // With no bytes to convert, the toolkit's own text is shown.
    return shown.empty() ? name : wxString(shown);
}
