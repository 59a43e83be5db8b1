// SPDX-License-Identifier: MIT
#pragma once
// The device folder held by one run. Two runs that copy one device into one data folder (the
// window and a scheduled run, or two tavrinex-cmd) would otherwise write the same files at
// once. A run takes the device folder's lock before it creates or changes anything there and
// holds it until STATUS.TXT is written; a second run ends at once. Files being written wait in
// a work folder of the device folder, outside the copy of the card, and each is renamed into
// place once complete; the run that holds the lock first empties what a killed run left there.

#include <string>

#include "driver/driver.h"

namespace tx::backup {

inline constexpr const char* kLockFileName = ".tavrinex.lock";
inline constexpr const char* kWorkFolderName = ".tavrinex-partial";

// The device folder of a backup folder: its path up to the last "/".
std::string device_folder_of(const std::string& backup_folder);

class DeviceFolder {
  public:
    DeviceFolder() = default;
    // Removes the work folder (empty by then) and lets the lock go.
    ~DeviceFolder();
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;

    // Makes the device folder when missing (234 with 2 or 4), takes its lock (234 with 0x000F
    // when another run holds it, 6 when the lock file cannot be made) and makes the work
    // folder anew (2). The result path names what failed, the device folder when it is taken.
    bool take(Driver& d, const std::string& device_folder);

    // Where files wait until they are complete.
    const std::string& work_folder() const { return work_folder_; }

  private:
    int lock_fd_ = -1;
    std::string work_folder_;
};

}  // namespace tx::backup
