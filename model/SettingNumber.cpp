#include "SettingNumber.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace settingnumber {

std::optional<long long> Parse(std::string_view text, long long min, long long max) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars alone would take a second sign ("--5") as no number but
    // not tell it from an overflow; digits only, checked first.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Within long long's range whatever the sign; then the setting's own.
    const uint64_t limit =
        negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<long long>::max());
    if (magnitude > limit) return std::nullopt;
    const long long value = negative ? (magnitude == limit ? std::numeric_limits<long long>::min()
                                                           : -static_cast<long long>(magnitude))
                                     : static_cast<long long>(magnitude);
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::string RefusalLine(std::string_view key, std::string_view text, long long min, long long max,
                        std::string_view instead) {
    std::string line = "tamber: setting ";
    line += key;
    line += '=';
    // As it stands in the file, but no control characters to the terminal
    // and not a whole damaged line.
    constexpr std::size_t kShown = 40;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        line += c < 0x20 || c == 0x7f ? '?' : text[i];
    }
    if (text.size() > kShown) line += "...";
    line += " ignored: not a number in ";
    line += std::to_string(min);
    line += "..";
    line += std::to_string(max);
    line += "; using ";
    line += instead;
    return line;
}

}  // namespace settingnumber
