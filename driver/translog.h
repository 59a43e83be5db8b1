#pragma once
// TRANS.TXT: the start/stop and communication log of the Driver.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// "[YYYY.MM.DD hh:mm:ss]: " for the local time now.
std::string time_stamp_prefix();

// "YYYY.MM.DD" and "hh:mm" of the local time now (header line 1, STATUS.TXT).
std::string date_text();
std::string hour_minute_text();

// Appends the prefix and the text as one line when logging is on (an empty text gives an
// empty line without prefix); a text holding "STOP" is followed by an empty line. Failures
// to write are ignored.
void log_trans(Driver& d, std::string_view text);

}  // namespace tx
