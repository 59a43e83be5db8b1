// SPDX-License-Identifier: MIT
#include "backup/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tx::backup {

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

SafeFile::~SafeFile() {
    abandon();
}

bool SafeFile::create(const std::string& path, const std::string& work_folder) {
    abandon();
    path_ = path;
    size_t slash = path.rfind('/');
    temporary_ = work_folder + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The work folder is emptied when a run takes it; should a file be there all the same, it
    // is removed rather than opened.
    ::unlink(temporary_.c_str());
    do {
        fd_ =
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) temporary_.clear();
    return fd_ >= 0;
}

bool SafeFile::write(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) return false;
    if (buffer_.size() + count > kBufferSize && !flush_buffer()) return false;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return true;
}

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

SafeFile::Failure SafeFile::commit(std::optional<std::time_t> time, bool read_only,
                                   const std::function<void()>& before_rename) {
    Failure failure = Failure::none;
    struct stat st {};
    if (!flush_buffer() || ::fsync(fd_) != 0) {
        failure = Failure::flush;
    } else if (time) {
        const timespec times[2] = {{*time, 0}, {*time, 0}};
        if (::futimens(fd_, times) != 0) failure = Failure::time;
    }
    if (failure == Failure::none && read_only &&
        (::fstat(fd_, &st) != 0 || ::fchmod(fd_, st.st_mode & 07777 & ~kWriteBits) != 0))
        failure = Failure::read_only;
    if (::close(fd_) != 0 && failure == Failure::none) failure = Failure::flush;
    fd_ = -1;
    if (failure == Failure::none && before_rename) before_rename();
    if (failure == Failure::none && ::rename(temporary_.c_str(), path_.c_str()) != 0)
        failure = Failure::rename;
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
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool make_read_only(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & kWriteBits) == 0) return true;
    return ::chmod(path.c_str(), st.st_mode & 07777 & ~kWriteBits) == 0;
}

}  // namespace tx::backup
