// SPDX-License-Identifier: MIT
#pragma once
// The device's own description of a MirloSTX data-section error (error 236).

#include <string>

#include "driver/driver.h"

namespace tx::stx {

// Asks the device ("XHR" for its code page, "YER" for the text of d.error.extended) and, when
// it answers, turns `text` into "text (device text)" formatted with the detail text. The error
// number (236), the extended value and the detail text are left as they were.
void describe_data_error(Driver& d, std::string& text);

}  // namespace tx::stx
