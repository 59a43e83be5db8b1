// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ascii.h"

namespace tx::platform {

std::string directory_part(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string name_part(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string resolve(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    std::string dir = directory_part(path);
    std::string name = name_part(path);
    if (name.empty()) return path;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return path;
    std::string found = path;
    while (dirent* e = readdir(d)) {
        if (equal_ignoring_case(e->d_name, name)) {
            found = dir + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

namespace {

int open_flags(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return O_RDONLY;
        case OpenMode::write_truncate:
            return O_WRONLY | O_CREAT;  // truncated once the sharing lock is held
        case OpenMode::append:
            return O_WRONLY | O_CREAT | O_APPEND;
        case OpenMode::read_write:
            return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

// A reader or writer without sharing holds the file exclusively. One that shares holds a
// shared lock: a later exclusive opener is refused, and so is the sharer itself while someone
// holds the file exclusively. flock cannot tell readers from writers, so "others may read" and
// "others may read and write" lock alike.
int lock_kind(Share share) {
    return share == Share::none ? LOCK_EX : LOCK_SH;
}

}  // namespace

int open_file(const std::string& path, OpenMode mode, Share share) {
    if (path.empty()) return -1;
    std::string real = resolve(path);
    int fd;
    do {
        fd = ::open(real.c_str(), open_flags(mode) | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A file held by someone else is refused before a byte of it is lost.
    if (flock(fd, lock_kind(share) | LOCK_NB) != 0 ||
        (mode == OpenMode::write_truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool close_file(int fd) {
    if (fd < 0) return false;
    ::fsync(fd);
    return ::close(fd) == 0;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(resolve(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_file(const std::string& path) {
    return !path.empty() && ::unlink(resolve(path).c_str()) == 0;
}

bool make_directories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    return is_directory(path);
}

}  // namespace tx::platform
