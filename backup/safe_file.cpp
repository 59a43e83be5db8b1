// SPDX-License-Identifier: MIT
#include "backup/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tx::backup {

namespace {

// The owner, group and other write bits; masking them off keeps the read and execute bits as they
// were, so mode 0755 becomes 0555.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// write() flushes before the buffer would pass this size, so one system call carries up to 64 KiB
// of gathered blocks.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

SafeFile::~SafeFile() {
    // An uncommitted file is closed and removed from the work folder; after a successful commit
    // there is nothing left to remove.
    abandon();
}

bool SafeFile::create(int work_folder, const std::string& name, mode_t mode) {
    // Any earlier file held by this object is closed and removed before the new one is made.
    abandon();
    work_folder_ = work_folder;
    temporary_ = name;
    // The work folder is emptied when a run takes it; should a file be there all the same, it
    // is removed rather than opened.
    ::unlinkat(work_folder_, temporary_.c_str(), 0);
    // With O_EXCL and O_NOFOLLOW, the open fails rather than reuses anything that reappears under
    // the name after the unlink, a link included; an interrupted open is retried.
    do {
        fd_ = ::openat(work_folder_, temporary_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd_ < 0 && errno == EINTR);
    // The name is forgotten so that abandon() never unlinks something this object did not create.
    if (fd_ < 0) temporary_.clear();
    return fd_ >= 0;
}

bool SafeFile::write(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) return false;
    // A flush happens only when the new bytes would overflow: 60 KiB buffered plus 8 KiB writes
    // the 60 KiB first, then keeps the 8 KiB.
    if (buffer_.size() + count > kBufferSize && !flush_buffer()) return false;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return true;
}

// Partial writes are resumed from where they stopped; a zero-byte write counts as a failure so the
// loop cannot spin, and the buffer is kept on failure.
bool SafeFile::flush_buffer() {
    const uint8_t* at = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

SafeFile::Failure SafeFile::commit(std::optional<std::time_t> time, bool read_only, int folder,
                                   const std::string& name,
                                   const std::function<void()>& before_rename) {
    Failure failure = Failure::none;
    // Filled by fstat for the read-only mode and then reused by look_at for the final name.
    struct stat st {};
    // Data reaches the disk before the rename makes it visible under the final name.
    if (!flush_buffer() || ::fsync(fd_) != 0) {
        failure = Failure::flush;
    } else if (time) {
        // Access and modification time both get the same whole second.
        const timespec times[2] = {{*time, 0}, {*time, 0}};
        if (::futimens(fd_, times) != 0) failure = Failure::time;
    }
    if (failure == Failure::none && read_only &&
        (::fstat(fd_, &st) != 0 || ::fchmod(fd_, st.st_mode & 07777 & ~kWriteBits) != 0))
        failure = Failure::read_only;
    // A failed close can mean unwritten data, so it counts as a flush failure; the descriptor is
    // gone either way.
    if (::close(fd_) != 0 && failure == Failure::none) failure = Failure::flush;
    fd_ = -1;
    // A rename would replace a link planted in the file's place, but the link says someone is
    // at work in the tree: it is refused, not quietly undone.
    if (failure == Failure::none && look_at(folder, name, st) && !S_ISREG(st.st_mode))
        failure = Failure::not_a_file;
    // The callback runs only when every earlier step succeeded, with the file complete and closed.
    if (failure == Failure::none && before_rename) before_rename();
    if (failure == Failure::none &&
        ::renameat(work_folder_, temporary_.c_str(), folder, name.c_str()) != 0)
        failure = Failure::rename;
    // On failure abandon() unlinks the temporary file from the work folder, leaving the final name
    // untouched.
    if (failure == Failure::none)
        temporary_.clear();
    else
        abandon();
    return failure;
}

void SafeFile::abandon() {
    buffer_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlinkat(work_folder_, temporary_.c_str(), 0);
    temporary_.clear();
}

bool make_read_only(int folder, const std::string& name) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then refuses.
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // A file with no write bit is reported done without a chmod.
    bool done =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ((st.st_mode & kWriteBits) == 0 || ::fchmod(fd, st.st_mode & 07777 & ~kWriteBits) == 0);
    ::close(fd);
    return done;
}

bool look_at(int folder, const std::string& name, struct stat& st) {
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tx::backup
