// SPDX-License-Identifier: MIT
#pragma once
// The bodies of the basic device queries, each run inside the command frame on an identified
// device: ONrKasy writes the device number, ONrUnik the unique number, OStatus the status flags.

#include "driver/driver.h"

namespace tx::device {

void write_device_number(Driver& d);
void write_unique_number(Driver& d);
void write_status(Driver& d);

}  // namespace tx::device
