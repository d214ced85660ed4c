#pragma once
// Numeric settings read from the settings store, strictly (see
// SettingNumber.h): a value that is no number in its range is refused with
// one line on standard error and its default is used.

#include <optional>
#include <string>

class wxConfigBase;

// The number stored under key, within min..max; nothing when there is
// none, or when it is refused (the line then says `instead` is used).
std::optional<long long> ReadNumberSetting(const wxConfigBase& config, const char* key,
                                           long long min, long long max,
                                           const std::string& instead);

// The same with a default: fallback when there is none or it is refused.
long long ReadNumberSetting(const wxConfigBase& config, const char* key, long long min,
                            long long max, long long fallback);
