// SPDX-License-Identifier: MIT
#pragma once
// The date of a card entry: 14 digits YYYYMMDDhhmmss in the device's local time.

#include <ctime>
#include <optional>
#include <string_view>

namespace tx::backup {

// The calendar time of the date read as local time (daylight saving as the system has it);
// nothing for a text that is not 14 digits or not a date (month 13, 31 April, hour 24).
std::optional<std::time_t> entry_date(std::string_view digits);

// The date classic and text access give an entry whose own date is not one: 1 January 1980,
// 00:00:00 local time.
std::time_t fallback_date();

// The date of a classic or text entry: its own, or the fallback.
std::time_t entry_date_or_fallback(std::string_view digits);

}  // namespace tx::backup
