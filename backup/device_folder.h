// SPDX-License-Identifier: MIT
#pragma once
// The device folder held by one run. Two runs that copy one device into one data folder (the
// window and a scheduled run, or two tavrinex-cmd) would otherwise write the same files at
// once. A run takes the device folder's lock before it creates or changes anything there and
// holds it until STATUS.TXT is written; a second run ends at once. Files being written wait in
// a work folder of the device folder, outside the copy of the card, and each is renamed into
// place once complete; the run that holds the lock first empties what a killed run left there.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx::backup {

inline constexpr const char* kLockFileName = ".tavrinex.lock";
inline constexpr const char* kWorkFolderName = ".tavrinex-partial";

// The device folder of a backup folder: its path up to the last "/".
std::string device_folder_of(const std::string& backup_folder);

// A name that the device folder's own files take, which no device folder or backup folder from
// a card may take.
bool reserved_name(std::string_view name);

// The device folder is opened from its data folder, and every folder below it from it, one
// component at a time without following a link: a link planted anywhere in the tree is refused
// with an error that names it, never followed.
class DeviceFolder {
  public:
    DeviceFolder() = default;
    // Empties and removes the work folder and lets the lock go.
    ~DeviceFolder();
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;

    // Makes the device folder when missing (234 with 2, or 4 for a link or a file in its
    // place), takes its lock (234 with 0x000F when another run holds it, 6 when the lock file
    // cannot be made, 7 when what stands there is not a regular file) and makes the work folder
    // anew (2, or 4 for a link or a file in its place). The result path names what failed, the
    // device folder when it is taken.
    bool take(Driver& d, const std::string& device_folder);

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Where files wait until they are complete.
    const std::string& work_folder() const { return work_folder_; }
    int work_fd() const { return work_fd_; }

    // The folder `folder` (the device folder or a path below it), opened from the device folder
    // without following a link, made when missing when `make` is set. -1 with 234 recorded and
    // the result path naming the component that failed: 4 for a link or anything else that is
    // not a folder, 2 for one that could not be made or opened.
    int open_folder(Driver& d, const std::string& folder, bool make) const;

    // The work folder's name still leads to the folder this run made (it was not moved away or
    // replaced by a link); else 234 with 4 naming it.
    bool work_folder_kept(Driver& d) const;

  private:
    int fd_ = -1;
    int lock_fd_ = -1;
    int work_fd_ = -1;
    std::string path_, work_folder_;
};

// An open folder, closed when it goes.
class OpenFolder {
  public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace tx::backup
