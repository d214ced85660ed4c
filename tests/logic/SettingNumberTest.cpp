// Numbers in the settings file: parsed strictly, nothing wraps, and a
// refused value is told in one line naming the key.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "SettingNumber.h"

namespace {

constexpr std::optional<long long> kRefused = std::nullopt;

}  // namespace

// Catches junk taken for a number (the toolkit's own reading gave "abc" its
// default silently and took "12abc" as nothing or 12), hex or octal read as
// such, and a value that wraps into range on the way to a narrower type
// (2^32 + 10001 became port 10001, 2^44 megabytes no cache at all).
TEST(SettingNumber, ParsesStrictlyWithinTheRange) {
    const struct {
        const char* text;
        long long min, max;
        std::optional<long long> want;
    } cases[] = {
        {"9000", 0, 65535, 9000},
        {"0", 0, 65535, 0},
        {"65535", 0, 65535, 65535},  // exact bounds
        {"65536", 0, 65535, kRefused},
        {"-1", 0, 65535, kRefused},
        {"", 0, 65535, kRefused},
        {"   ", 0, 65535, kRefused},
        {" 9000\t", 0, 65535, 9000},
        {"90 00", 0, 65535, kRefused},
        {"abc", 0, 65535, kRefused},
        {"12abc", 0, 65535, kRefused},
        {"9000.0", 0, 65535, kRefused},
        {"9e3", 0, 65535, kRefused},
        {"0x2328", 0, 65535, kRefused},
        {"017", 0, 65535, 17},  // decimal, not octal
        {"+9000", 0, 65535, 9000},
        {"-0", 0, 65535, 0},
        {"+", 0, 65535, kRefused},
        {"-", -5, 5, kRefused},
        {"--5", -5, 5, kRefused},
        {"+-5", -5, 5, kRefused},
        {"-5", -5, 5, -5},
        {"-6", -5, 5, kRefused},
        {"4294967296", 0, 65535, kRefused},  // 2^32
        {"4294977297", 0, 65535, kRefused},  // 2^32 + 10001
        {"4294967296", 0, LLONG_MAX, 4294967296LL},
        {"18446744073709551616", LLONG_MIN, LLONG_MAX, kRefused},  // 2^64
        {"18446744073709551615", LLONG_MIN, LLONG_MAX, kRefused},  // 2^64 - 1
        {"99999999999999999999999999", LLONG_MIN, LLONG_MAX, kRefused},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, kRefused},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
        {"-9223372036854775809", LLONG_MIN, LLONG_MAX, kRefused},
        {"17592186044415", 0, 17592186044415LL, 17592186044415LL},
        {"17592186044416", 0, 17592186044415LL, kRefused},  // 2^44 megabytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        EXPECT_EQ(settingnumber::Parse(c.text, c.min, c.max), c.want);
    }
}

// Catches a refusal line that does not name the key, the value, the range
// or what is used instead, or that puts a damaged file's control characters
// or a whole long line on the terminal.
TEST(SettingNumber, RefusalIsOneLineNamingTheKey) {
    EXPECT_EQ(settingnumber::RefusalLine("OscPort", "abc", 0, 65535, "9000"),
              "tamber: setting OscPort=abc ignored: not a number in 0..65535; using 9000");
    EXPECT_EQ(settingnumber::RefusalLine("X", "1\x1b[2J\n", -1, 1, "0"),
              "tamber: setting X=1?[2J? ignored: not a number in -1..1; using 0");
    const std::string line =
        settingnumber::RefusalLine("X", std::string(1000, '7'), 0, 1, "the default");
    EXPECT_EQ(line, "tamber: setting X=" + std::string(40, '7') +
                        "... ignored: not a number in 0..1; using the default");
}
