#pragma once
// Whole numbers read from the settings file. The toolkit's own reading
// takes junk for a default without a word and lets a number wrap when it
// is narrowed ("4294977297" became port 10001), so every numeric setting is
// parsed here, strictly, and checked against its range; a refused value is
// told in one line and its default is used.

#include <optional>
#include <string>
#include <string_view>

namespace settingnumber {

// text as a decimal number within min..max: an optional sign and decimal
// digits, with blanks (spaces, tabs) around them and nothing else. No hex,
// no octal (leading zeros are decimal), no fraction, no exponent. Nothing
// when the text is no such number or lies outside the range (however many
// digits it has: nothing wraps).
std::optional<long long> Parse(std::string_view text, long long min, long long max);

// The line that tells a value was refused, for standard error:
// "tamber: setting KEY=TEXT ignored: not a number in MIN..MAX; using INSTEAD".
// TEXT shows at most its first 40 bytes, control characters as '?'.
std::string RefusalLine(std::string_view key, std::string_view text, long long min, long long max,
                        std::string_view instead);

}  // namespace settingnumber
