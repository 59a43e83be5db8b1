// SPDX-License-Identifier: MIT
#include "backup/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backup/card_paths.h"
#include "backup/copy.h"
#include "backup/safe_file.h"
#include "driver/errors.h"
#include "platform/files.h"

namespace tx::backup {

namespace {

// The data folder holding `device_folder`: the user's choice, taken as it is.
std::string data_folder_of(const std::string& device_folder) {
    // For "/X" the parent is empty, so the result is "/"; a name without any "/" gives ".".
    std::string data = device_folder_of(device_folder);
    if (!data.empty()) return data;
    return device_folder.starts_with('/') ? "/" : ".";
}

std::string last_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool not_a_folder(int error) {
    // ELOOP is what opening a link with O_NOFOLLOW gives, so a link in a folder's place is
    // reported as "not a folder".
    return error == ELOOP || error == ENOTDIR || error == EINVAL;
}

// The lock file, never a link, never a FIFO that would hold the open (O_NONBLOCK); anything
// but a regular file is refused.
int open_lock(int folder, int& error) {
    int fd;
    do {
        fd = ::openat(folder, kLockFileName,
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // errno is kept at once, before fstat or close can change it.
    error = errno;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        // EISDIR stands for every non-regular file here; take() reports it, like ELOOP, as "not a
        // file".
        error = EISDIR;
    }
    return fd;
}

}  // namespace

std::string device_folder_of(const std::string& backup_folder) {
    size_t slash = backup_folder.rfind('/');
    return slash == std::string::npos ? std::string() : backup_folder.substr(0, slash);
}

bool reserved_name(std::string_view name) {
    return name == kLockFileName || name == kWorkFolderName;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The work folder is emptied and removed only while its name still names a folder, and the lock is
// closed after that, so no other run can take the device folder while the work folder is being
// cleared.
DeviceFolder::~DeviceFolder() {
    if (work_fd_ >= 0) {
        platform::empty_folder(work_fd_);
        struct stat st {};
        if (look_at(fd_, kWorkFolderName, st) && S_ISDIR(st.st_mode))
            ::unlinkat(fd_, kWorkFolderName, AT_REMOVEDIR);
        ::close(work_fd_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (fd_ >= 0) ::close(fd_);
}

bool DeviceFolder::take(Driver& d, const std::string& device_folder) {
    const std::string data_folder = data_folder_of(device_folder);
    if (failed(d)) return false;
    if (!ensure_folder(d, data_folder)) {
        d.result_path = device_folder;  // made with its parents
        return false;
    }
    {
        // The data folder is opened by its path, links included; the device folder is opened
        // relative to it.
        OpenFolder data(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        d.result_path = device_folder;
        if (!data.ok()) {
            record_extended(d, ext::kFolderNotCreated);
            return false;
        }
        fd_ = platform::open_folder_at(data.fd(), last_name(device_folder), true);
        if (fd_ < 0) {
            record_extended(d, not_a_folder(errno) ? ext::kNotAFolder : ext::kFolderNotCreated);
            return false;
        }
    }
    path_ = device_folder;
    const std::string lock_path = join_path(device_folder, kLockFileName);
    // The file stays: removing it would let a run that opened it before the removal lock a
    // file that no later run sees.
    int error = 0;
    int fd = open_lock(fd_, error);
    if (fd < 0) {
        d.result_path = lock_path;
        record_extended(d,
                        error == ELOOP || error == EISDIR ? ext::kNotAFile : ext::kFileNotCreated);
        return false;
    }
    int locked;
    do {
        // LOCK_NB makes a second run fail at once with EWOULDBLOCK, reported as a copy in
        // progress, instead of waiting; EINTR is retried.
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        bool held = errno == EWOULDBLOCK;
        ::close(fd);
        d.result_path = held ? device_folder : lock_path;
        record_extended(d, held ? ext::kCopyInProgress : ext::kFileNotCreated);
        return false;
    }
    lock_fd_ = fd;
    // What a killed run was writing goes: its file is copied again in full. A link or a file in
    // the work folder's place is not ours to remove.
    work_folder_ = join_path(device_folder, kWorkFolderName);
    d.result_path = work_folder_;
    // The work folder is only touched once the lock is held, so two runs never empty the same one.
    work_fd_ = platform::open_folder_at(fd_, kWorkFolderName, true);
    if (work_fd_ < 0) {
        record_extended(d, not_a_folder(errno) ? ext::kNotAFolder : ext::kFolderNotCreated);
        return false;
    }
    // Mode 0700 keeps other users out of files that are still incomplete.
    if (!platform::empty_folder(work_fd_) || ::fchmod(work_fd_, 0700) != 0) {
        record_extended(d, ext::kFolderNotCreated);
        return false;
    }
    d.result_path = device_folder;
    return true;
}

int DeviceFolder::open_folder(Driver& d, const std::string& folder, bool make) const {
    std::string_view relative;
    // The device folder itself gives an empty relative path. Any other folder must begin with
    // path_ + "/": with path_ "D", "D/B/X" gives "B/X", while "DX/B" is refused.
    if (folder != path_) {
        if (!folder.starts_with(path_ + "/")) {
            d.result_path = folder;
            record_extended(d, ext::kFolderNotCreated);
            return -1;
        }
        relative = std::string_view(folder).substr(path_.size() + 1);
    }
    size_t reached = 0;
    int fd = platform::open_folders_below(fd_, relative, make, reached);
    if (fd >= 0) return fd;
    const int error = errno;
    // The result path is path_ joined with the part of the relative path that was reached, so it
    // names the place where opening stopped.
    d.result_path = join_path(path_, relative.substr(0, reached));
    record_extended(d, not_a_folder(error) ? ext::kNotAFolder : ext::kFolderNotCreated);
    return -1;
}

bool DeviceFolder::work_folder_kept(Driver& d) const {
    struct stat named {
    }, ours{};
    // The name must still lead to the same device and inode as the held descriptor; a work folder
    // that was moved away or replaced by a link fails as "not a folder".
    if (look_at(fd_, kWorkFolderName, named) && ::fstat(work_fd_, &ours) == 0 &&
        S_ISDIR(named.st_mode) && named.st_dev == ours.st_dev && named.st_ino == ours.st_ino)
        return true;
    d.result_path = work_folder_;
    record_extended(d, ext::kNotAFolder);
    return false;
}

}  // namespace tx::backup
