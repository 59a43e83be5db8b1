#pragma once
// Identification of the device on the channel: type, version, numbers, model; header line 3
// and the output file's header.

#include "driver/driver.h"

namespace tx::link {

// Identifies the device and writes the output file's header; records the error on failure.
void identify_device(Driver& d);

// Compares the device number read by the identification with the requested one (22).
void verify_device_number(Driver& d);

}  // namespace tx::link
