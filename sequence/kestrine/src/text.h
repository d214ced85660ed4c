#pragma once
// Names and the UTF-8 form they take in a store file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine {

// Callers read names into buffers of 50 wide characters; a longer name
// would be stored but never shown, so it is refused.
inline constexpr std::size_t kMaxNameLength = 49;

// True for the characters an XML 1.0 document can hold.
bool isXmlChar(char32_t c) noexcept;

// A name the store accepts: 1..kMaxNameLength XML characters.
bool isValidName(std::wstring_view name) noexcept;

// A caller's name, read no further than kMaxNameLength + 1 characters, so a
// huge string is never walked to its end; a result of that length is too
// long to be stored. Null gives nullopt.
std::optional<std::wstring> nameFromCaller(const wchar_t* name);

// Strict UTF-8 decoding: overlong forms, surrogates, values beyond
// U+10FFFF and cut sequences give nullopt.
std::optional<std::wstring> fromUtf8(std::string_view bytes);

}  // namespace kestrine
