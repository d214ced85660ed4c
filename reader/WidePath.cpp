/*
 * Encodes a null-terminated wide string as UTF-8, one code point at a time, and gives up on the
 * first invalid one.
 */
#include "WidePath.h"

#include <cstdint>

namespace movira {

std::optional<std::string> utf8FromWide(const wchar_t* path) {
    static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 here");
    std::string out;
    for (const wchar_t* p = path; *p; ++p) {
        const auto c = static_cast<uint32_t>(*p);
        // The unsigned cast turns a negative wchar_t into a value above the limit, so this test
        // rejects it along with the surrogates.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 gives 0xC3 0xA9: the top bits go in the lead byte, the low six in the next.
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

}  // namespace movira
