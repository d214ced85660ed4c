// File names as bytes and as the wide form the libraries take (each byte
// that is not UTF-8 as U+DC00 + byte).
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "WideUtf8.h"

// Catches a name that is not UTF-8 losing a byte or taking another's wide
// form, and a UTF-8 name whose wide form is not its characters.
TEST(PathBytes, EveryNameHasAWideFormThatGivesItsBytesBack) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"caf\xc3\xa9.mp4", L"caf\u00e9.mp4"},  // UTF-8: its characters
        {"\xf0\x9f\x8e\xb5/a b", L"\U0001F3B5/a b"},
        {"caf\xe9.mp4", L"caf\xDCE9.mp4"},                  // Latin-1
        {"\x80\xff", L"\xDC80\xDCFF"},                      // stray bytes
        {"\xc0\xaf", L"\xDCC0\xDCAF"},                      // overlong '/'
        {"\xed\xa0\x80", L"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
        {"\xf4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
        {"\xe2\x82", L"\xDCE2\xDC82"},                      // cut short
        {"\xe2\x82!\xc3\xa9", L"\xDCE2\xDC82!\u00e9"},      // then valid again
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamber::wideFromPathBytes(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(tamber::pathBytesFromWide(c.wide), c.bytes) << c.bytes;
    }
    // Every pair of bytes, and random names, come back whole.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(tamber::pathBytesFromWide(tamber::wideFromPathBytes(bytes)), bytes);
        }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int n = 0; n < 2000; ++n) {
        std::string bytes(static_cast<size_t>(n % 17), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(random));
        ASSERT_EQ(tamber::pathBytesFromWide(tamber::wideFromPathBytes(bytes)), bytes);
    }
}

// Catches a wide path with a character that carries no byte turned into
// some file's name: other surrogates, U+DC00..U+DC7F (ASCII is never
// escaped), values beyond U+10FFFF.
TEST(PathBytes, OtherSurrogatesHaveNoBytes) {
    for (const wchar_t c : {L'\xD800', L'\xDBFF', L'\xDC00', L'\xDC7F', L'\xDD00', L'\xDFFF',
                            static_cast<wchar_t>(0x110000)}) {
        const std::wstring wide = std::wstring(L"a") + c;
        EXPECT_FALSE(tamber::pathBytesFromWide(wide).has_value()) << static_cast<uint32_t>(c);
    }
}
