/*
 * Decides which names a store can hold and decodes UTF-8 into wide strings. Names from callers are
 * first read to a bounded length, names from a file are decoded, and both must then pass
 * isValidName before they are stored.
 */
#include "text.h"

#include "WideUtf8.h"

namespace kestrine {

bool isXmlChar(char32_t c) noexcept {
    // Leaves out most control characters, the surrogates, U+FFFE and U+FFFF.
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
    // At most 50 characters are taken, one more than isValidName allows, so an overlong name is
    // refused and not stored cut short.
    return std::wstring(name, n);
}

std::optional<std::wstring> fromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t least = 0;  // smallest value this length may carry (no overlongs)
        if (lead < 0x80) {
            c = lead;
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
            return std::nullopt;
        }
        // Checked before the loop so that it never reads past the end.
        if (bytes.size() - i - 1 < extra) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            c = (c << 6) | (b & 0x3F);
        }
        // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused.
        if (c < least || !tamber::isUnicodeScalar(c)) return std::nullopt;
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

}  // namespace kestrine
