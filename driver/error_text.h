#pragma once
// The text of a command's result: the error table or KOMENT.TXT, completed with the extended
// error value and the detail text.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// Composes d.error.last_text (CP1250) for the current error number.
void compose_error_text(Driver& d);

}  // namespace tx
