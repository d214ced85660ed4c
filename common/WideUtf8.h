#pragma once
// Wide strings (UTF-32 on Linux) as UTF-8, for the libraries whose C
// interfaces take wchar_t paths and names. Header-only and internal: each
// library compiles its own hidden copy, so none exports it.
//
// File names are bytes and need not be UTF-8 (a name written on a Latin-1
// system: "caf\xe9.mp4"). A path crosses a wide interface with its UTF-8
// characters as themselves and each byte that is not part of valid UTF-8 as
// the wide character U+DC00 + byte, U+DC80..U+DCFF: lone surrogates, which
// no valid UTF-8 decodes to (the way Python's "surrogateescape" does). So
// every name the file system holds has a wide form, a UTF-8 name keeps its
// usual one, and the library turns it back into the very same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamber {

// True for a Unicode scalar value: not a surrogate, not beyond U+10FFFF.
constexpr bool isUnicodeScalar(char32_t c) noexcept {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The wide characters that carry a byte of a file name that is not UTF-8.
inline constexpr char32_t kEscapedByteBase = 0xDC00;
constexpr bool isEscapedByte(char32_t c) noexcept { return c >= 0xDC80 && c <= 0xDCFF; }

// Appends the UTF-8 bytes of scalar value c.
inline void appendUtf8(std::string& out, char32_t c) {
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

// Strict UTF-8: the length of the character that starts bytes[at] (value in
// c), or 0 when none does there (a stray continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, a cut sequence).
inline std::size_t decodeUtf8At(std::string_view bytes, std::size_t at, char32_t& c) noexcept {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t extra = 0;
    char32_t least = 0;  // smallest value this length may carry (no overlongs)
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at - 1 < extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(bytes[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || !isUnicodeScalar(c)) return 0;
    return extra + 1;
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
        appendUtf8(out, c);
    }
    return out;
}

// The wide form of a file name's bytes (see the top of this file).
inline std::wstring wideFromPathBytes(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8At(bytes, at, c);
        if (length == 0) {
            out += static_cast<wchar_t>(kEscapedByteBase + static_cast<unsigned char>(bytes[at]));
            ++at;
        } else {
            out += static_cast<wchar_t>(c);
            at += length;
        }
    }
    return out;
}

// The bytes of a file name from its wide form: U+DC80..U+DCFF as the byte
// each carries, every other character as UTF-8. nullopt for any other
// surrogate or a value beyond U+10FFFF.
inline std::optional<std::string> pathBytesFromWide(std::wstring_view path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t w : path) {
        const auto c = static_cast<char32_t>(w);
        if (isEscapedByte(c)) {
            out += static_cast<char>(c - kEscapedByteBase);
        } else if (isUnicodeScalar(c)) {
            appendUtf8(out, c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace tamber
