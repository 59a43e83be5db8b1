// SPDX-License-Identifier: MIT
#pragma once
// The end of every command: the result text, RAPORT.TXT, the TRANS.TXT result and STOP lines
// and the trace copies.

#include <string>

#include "driver/driver.h"

namespace tx {

// Composes the result, writes RAPORT.TXT (18 when that fails), logs and copies.
void finish_report(Driver& d);

// Header line 2: "N", and "\t;" with " text" (plain letters) and " (file)" when there are any.
std::string result_line(const Driver& d);

}  // namespace tx
