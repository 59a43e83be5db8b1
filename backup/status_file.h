// SPDX-License-Identifier: MIT
#pragma once
// STATUS.TXT beside the backup folders of a device: a command file with the running command's
// header lines, the status file's own path, the backup folder, the device's receipt header
// lines, the date and time of the run, and its daily report counts.

#include <string>

#include "backup/device_status.h"
#include "driver/driver.h"

namespace tx::backup {

class DeviceFolder;

// The device folder's "STATUS.TXT": the backup folder path up to its last "/".
std::string status_file_path(const std::string& backup_folder);

// Writes the file anew, owner-only, in one piece (waiting in the work folder of `tree` until
// complete): an older one
// stays as it was unless the new one is complete. Failures are 242 with the step as extended value:
// 1 the file could not be made, 2 the header lines, 3 to 7 the data lines of lines 4 to 8.
void write_status_file(Driver& d, const std::string& backup_folder, const DeviceStatus& status,
                       const DeviceFolder& tree);

}  // namespace tx::backup
