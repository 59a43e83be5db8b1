// SPDX-License-Identifier: MIT
#pragma once
// The text of a command's result: the error table or KOMENT.TXT, completed with the extended
// error value and the detail text.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// The device's own words for a MirloSTX data-section error (236), asked of the device and added
// to `text`; the command frame passes the MirloSTX query, so the runtime never calls up to it.
using DeviceErrorText = void (*)(Driver& d, std::string& text);

// Composes d.error.last_text (CP1250) for the current error number; 236 asks `describe` when
// it is given.
void compose_error_text(Driver& d, DeviceErrorText describe);

}  // namespace tx
