// SPDX-License-Identifier: MIT
#include "backup/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "backup/card_paths.h"
#include "backup/copy.h"
#include "backup/sd_card.h"
#include "driver/errors.h"

namespace tx::backup {

std::string device_folder_of(const std::string& backup_folder) {
    size_t slash = backup_folder.rfind('/');
    return slash == std::string::npos ? std::string() : backup_folder.substr(0, slash);
}

DeviceFolder::~DeviceFolder() {
    if (lock_fd_ < 0) return;
    ::rmdir(work_folder_.c_str());
    ::close(lock_fd_);
}

bool DeviceFolder::take(Driver& d, const std::string& device_folder) {
    if (failed(d) || !ensure_folder(d, device_folder)) return false;
    const std::string lock_path = join_path(device_folder, kLockFileName);
    // The file stays: removing it would let a run that opened it before the removal lock a
    // file that no later run sees.
    int fd;
    do {
        fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        d.result_path = lock_path;
        record_extended(d, ext::kFileNotCreated);
        return false;
    }
    int locked;
    do {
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
    // What a killed run was writing goes: its file is copied again in full.
    work_folder_ = join_path(device_folder, kWorkFolderName);
    std::error_code ec;
    std::filesystem::remove_all(work_folder_, ec);
    if (ec || ::mkdir(work_folder_.c_str(), 0777) != 0) {
        d.result_path = work_folder_;
        record_extended(d, ext::kFolderNotCreated);
        return false;
    }
    d.result_path = device_folder;
    return true;
}

}  // namespace tx::backup
