// SPDX-License-Identifier: MIT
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

// Opens a file of the log folder (TRANS.TXT, a trace copy) for appending: created readable by
// its owner only, since what it copies may hold the connection password; never through a link
// or into anything but a plain file, since several users may share the folder; held
// exclusively. -1 when it does not open.
int open_log_file(const std::string& path);

// Appends the prefix and the text as one line when logging is on (an empty text gives an
// empty line without prefix); a text holding "STOP" is followed by an empty line. Failures
// to write are ignored.
void log_trans(Driver& d, std::string_view text);

}  // namespace tx
