#pragma once
// X000034X: copies the device's SD card into data folder / device folder / backup folder.

#include "driver/driver.h"

namespace tx::backup {

// The body of X000034X, run inside the command frame on an identified device.
void backup_card(Driver& d);

}  // namespace tx::backup
