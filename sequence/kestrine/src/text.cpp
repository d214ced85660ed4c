/*
 * Checks names against the store's length and character rules, and builds wide strings from
 * callers' names and UTF-8 bytes without applying those rules to them.
 */
#include "text.h"

#include "WideUtf8.h"

namespace kestrine {

bool isXmlChar(char32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isValidName(std::wstring_view name) noexcept {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (wchar_t c : name) {
        if (!isXmlChar(static_cast<char32_t>(c))) return false;
    }
    return true;
}

std::optional<std::wstring> nameFromCaller(const wchar_t* name) {
    if (name == nullptr) return std::nullopt;
    std::size_t n = 0;
    while (n <= kMaxNameLength && name[n] != L'\0') ++n;
    // A 60-character name comes back cut to 50, one over the limit, so isValidName still refuses
    // it.
    return std::wstring(name, n);
}

std::optional<std::wstring> fromUtf8(std::string_view bytes) {
    std::wstring out;
    // A character takes at least one byte, so this is room enough.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const std::size_t length = tamber::decodeUtf8At(bytes, i, c);
        if (length == 0) return std::nullopt;
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

}  // namespace kestrine
