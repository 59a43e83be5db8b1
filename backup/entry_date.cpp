// SPDX-License-Identifier: MIT
#include "backup/entry_date.h"

#include "driver/validate.h"

namespace tx::backup {

namespace {

// Digits [at, at + count) of the text through the Driver's word validator.
bool part(std::string_view digits, size_t at, size_t count, uint32_t low, uint32_t high, int& out) {
    uint32_t value = 0;
    if (!validate::word(digits.substr(at, count), value) || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

std::optional<std::time_t> entry_date(std::string_view digits) {
    if (digits.size() != 14 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!part(digits, 0, 4, 1900, 9999, year) || !part(digits, 4, 2, 1, 12, month) ||
        !part(digits, 6, 2, 1, 31, day) || !part(digits, 8, 2, 0, 23, hour) ||
        !part(digits, 10, 2, 0, 59, minute) || !part(digits, 12, 2, 0, 59, second))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // mktime carries a day beyond the month's end into the next month: no such date. A time
    // in the hour that a change to summer time skips moves by the hour and stays valid.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1)
        return std::nullopt;
    return t;
}

std::time_t fallback_date() {
    return *entry_date("19800101000000");
}

std::time_t entry_date_or_fallback(std::string_view digits) {
    auto t = entry_date(digits);
    return t ? *t : fallback_date();
}

}  // namespace tx::backup
