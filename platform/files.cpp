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
    // A work file is never reached through a link; a new one is made as new (O_EXCL), so that
    // nothing planted between the look and the open is opened in its place.
    const int flags = open_flags(mode) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(real.c_str(), flags | ((flags & O_CREAT) ? O_EXCL : 0), 0644);
        if (fd < 0 && errno == EEXIST) fd = ::open(real.c_str(), flags & ~O_CREAT);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    // A file written here is never left writable by others, whatever the umask it was made
    // under.
    if (mode != OpenMode::read && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ::fchmod(fd, st.st_mode & 07755) != 0) {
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

int open_folder_at(int dir, const std::string& name, bool make) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        do {
            fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != ENOENT || !make) return fd;
        if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return -1;
}

int open_folders_below(int base, std::string_view relative, bool make, size_t& reached) {
    reached = 0;
    int current;
    do {
        current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    } while (current < 0 && errno == EINTR);
    if (current < 0) return -1;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        reached = slash;
        if (slash > start) {
            int next =
                open_folder_at(current, std::string(relative.substr(start, slash - start)), make);
            int error = errno;
            ::close(current);
            if (next < 0) {
                errno = error;
                return -1;
            }
            current = next;
        }
        start = slash + 1;
    }
    return current;
}

bool empty_folder(int dir) {
    int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return false;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return false;
    }
    bool whole = true;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
        int sub = open_folder_at(dir, name, false);
        whole = sub >= 0 && empty_folder(sub) && whole;
        if (sub >= 0) ::close(sub);
        whole = ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && whole;
    }
    ::closedir(d);
    return whole;
}

bool make_directories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    return is_directory(path);
}

}  // namespace tx::platform
