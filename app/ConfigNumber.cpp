/*
 * Reads a setting as text and lets settingnumber::Parse judge it, so the refusal line can be given
 * the stored text.
 */
#include "ConfigNumber.h"

#include <cstdio>

#include <wx/confbase.h>

#include "SettingNumber.h"

std::optional<long long> ReadNumberSetting(const wxConfigBase& config, const char* key,
                                           long long min, long long max,
                                           const std::string& instead) {
    wxString stored;
    // A missing key returns before the parse and so prints nothing.
    if (!config.Read(key, &stored)) return std::nullopt;
    const std::string text(stored.utf8_str());
    const std::optional<long long> value = settingnumber::Parse(text, min, max);
    if (!value)
        std::fprintf(stderr, "%s\n",
                     settingnumber::RefusalLine(key, text, min, max, instead).c_str());
    return value;
}

long long ReadNumberSetting(const wxConfigBase& config, const char* key, long long min,
                            long long max, long long fallback) {
    // The fallback goes in as text for the refusal line and as a number for the result; it is not
    // itself checked against min and max.
    return ReadNumberSetting(config, key, min, max, std::to_string(fallback)).value_or(fallback);
}
