// SPDX-License-Identifier: MIT
#pragma once
// The end of every command: the result text, RAPORT.TXT, the TRANS.TXT result and STOP lines
// and the trace copies.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// Composes the result, writes RAPORT.TXT (18 when that fails), logs and copies.
void finish_report(Driver& d);

// Header line 2: "N", and "\t;" with " text" (plain letters) and " (file)" when there are any.
std::string result_line(const Driver& d);

// What a device sent, or a name it chose, on one line and harmless on a terminal: every control
// byte (a line break, a tab, the escape that starts a terminal's codes) becomes "?".
void mask_control_bytes(std::string& text);

// A path of a backup folder as tavrinex-cmd --verify shows it: as sha256sum shows one (a "\"
// first, and "\\", "\n", "\r" escaped, when it holds any of those), other control bytes masked
// as in RAPORT.TXT.
std::string shown_path(std::string_view path);

}  // namespace tx
