// SPDX-License-Identifier: MIT
#pragma once
// X000034X: copies the device's SD card into data folder / device folder / backup folder, and
// proves the copy with BACKUP_FOLDER.sha256 beside STATUS.TXT in the device folder.

#include "driver/driver.h"

namespace tx::backup {

// The body of X000034X, run inside the command frame on an identified device.
void backup_card(Driver& d);

// The same without the checksums: what the backup costs without them, for the benchmark that
// weighs them. No command runs it.
void backup_card_without_manifest(Driver& d);

}  // namespace tx::backup
