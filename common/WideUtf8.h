#pragma once
// Wide strings (UTF-32 on Linux) as UTF-8, for the libraries whose C
// interfaces take wchar_t paths and names. Header-only and internal: each
// library compiles its own hidden copy, so none exports it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamber {

// True for a Unicode scalar value: not a surrogate, not beyond U+10FFFF.
constexpr bool isUnicodeScalar(char32_t c) noexcept {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The UTF-8 bytes of `text`; nullopt when a character is not a scalar value.
// The standard library's own conversion follows the "C" locale and fails on
// every character beyond ASCII.
inline std::optional<std::string> utf8FromWide(std::wstring_view text) {
    static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 here");
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        if (!isUnicodeScalar(c)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace tamber
