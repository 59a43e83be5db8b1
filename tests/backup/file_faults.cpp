// SPDX-License-Identifier: MIT
#include "backup/file_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace tx::backup::test {

namespace {

// Guards the fields of `fault`, above all the `passing` countdown that matching calls decrement.
// `armed` and `failures` are atomics and are read without it.
std::mutex fault_mutex;
// Checked first by every wrapper, so that no path lookup or lock is taken while no FailingCalls
// lives.
std::atomic<bool> armed{false};
FileFault fault;
// Counts the calls made to fail since the last FailingCalls was constructed.
std::atomic<int> failures{0};

// A call fails only if both its kind equals fault.call and its path contains path_part. With
// passing = 1, the first matching call drops passing to 0 and goes through, and the second one
// fails. errno is set here, so the wrapper's -1 carries fault.error.
bool matches(FileCall call, const std::string& path) {
    if (!armed.load()) return false;
    std::lock_guard lock(fault_mutex);
    if (fault.call != call || path.find(fault.path_part) == std::string::npos) return false;
    if (fault.passing > 0) {
        --fault.passing;
        return false;
    }
    ++failures;
    errno = fault.error;
    return true;
}

// readlink does not end the text with a NUL, so only its n bytes are used. A failed or empty link
// gives "", and "" matches only an empty path_part.
std::string path_of(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool fails(FileCall call, int fd) {
    if (!armed.load()) return false;
    // The path lookup may change errno, so errno is put back. A call that then passes through
    // still sees the errno its caller had before.
    int saved = errno;
    std::string path = path_of(fd);
    errno = saved;
    return matches(call, path);
}

// A null path never matches, and the real call still receives it.
bool fails(FileCall call, const char* path) {
    return armed.load() && path && matches(call, path);
}

}  // namespace

const char* file_call_name(FileCall call) {
    switch (call) {
        case FileCall::open:
            return "open";
        case FileCall::write:
            return "write";
        case FileCall::fsync:
            return "fsync";
        case FileCall::close:
            return "close";
        case FileCall::futimens:
            return "futimens";
        case FileCall::fchmod:
            return "fchmod";
        case FileCall::chmod:
            return "chmod";
        case FileCall::rename:
            return "rename";
        case FileCall::openat:
            return "openat";
        case FileCall::read:
            return "read";
    }
    // Reached only for a value outside the enum's listed members.
    return "?";
}

// fault and failures are reset before armed is set, all while holding the lock.
FailingCalls::FailingCalls(FileFault f) {
    std::lock_guard lock(fault_mutex);
    fault = std::move(f);
    failures = 0;
    armed = true;
}

// Only disarms. The fault stays stored but is no longer consulted.
FailingCalls::~FailingCalls() {
    armed = false;
}

int FailingCalls::failed() const {
    return failures.load();
}

}  // namespace tx::backup::test

using tx::backup::test::fails;
using tx::backup::test::FileCall;

namespace {

// The path that openat() opens: the folder of `dir` joined with `path`.
bool openat_fails(int dir, const char* path) {
    // A relative name is joined to the path of the folder `dir` refers to. An absolute name, or
    // one relative to AT_FDCWD, is matched as given.
    if (!tx::backup::test::armed.load() || !path) return false;
    if (dir == AT_FDCWD || path[0] == '/') return fails(FileCall::openat, path);
    int saved = errno;
    std::string full = tx::backup::test::path_of(dir) + "/" + path;
    errno = saved;
    return fails(FileCall::openat, full.c_str());
}

}  // namespace

extern "C" {

// With the linker's --wrap, these names resolve to the real library functions, and callers of the
// plain names reach the __wrap_ functions.
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* bytes, size_t count);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_futimens(int fd, const struct timespec times[2]);
int __real_fchmod(int fd, mode_t mode);
int __real_chmod(const char* path, mode_t mode);
int __real_rename(const char* from, const char* to);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_openat(int dir, const char* path, int flags, ...);
ssize_t __real_read(int fd, void* bytes, size_t count);

// The third argument exists only with O_CREAT or O_TMPFILE, so it is read only then. Otherwise 0
// is passed, and open ignores it.
int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (fails(FileCall::open, path)) return -1;
    return __real_open(path, flags, mode);
}

ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
    if (fails(FileCall::write, fd)) return -1;
    return __real_write(fd, bytes, count);
}

int __wrap_fsync(int fd) {
    if (fails(FileCall::fsync, fd)) return -1;
    return __real_fsync(fd);
}

int __wrap_close(int fd) {
    // The real close runs even on an injected failure, and it may overwrite errno. So the injected
    // error is saved and restored after it.
    if (fails(FileCall::close, fd)) {
        int error = errno;
        __real_close(fd);
        errno = error;
        return -1;
    }
    return __real_close(fd);
}

int __wrap_futimens(int fd, const struct timespec times[2]) {
    if (fails(FileCall::futimens, fd)) return -1;
    return __real_futimens(fd, times);
}

int __wrap_fchmod(int fd, mode_t mode) {
    if (fails(FileCall::fchmod, fd)) return -1;
    return __real_fchmod(fd, mode);
}

int __wrap_chmod(const char* path, mode_t mode) {
    if (fails(FileCall::chmod, path)) return -1;
    return __real_chmod(path, mode);
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (openat_fails(dir, path)) return -1;
    return __real_openat(dir, path, flags, mode);
}

ssize_t __wrap_read(int fd, void* bytes, size_t count) {
    if (fails(FileCall::read, fd)) return -1;
    return __real_read(fd, bytes, count);
}

int __wrap_rename(const char* from, const char* to) {
    // The rename fails if either the old name or the new name matches.
    if (fails(FileCall::rename, from) || fails(FileCall::rename, to)) return -1;
    return __real_rename(from, to);
}

int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    // Each name is joined to the path of its own folder descriptor before matching. When not
    // armed, or when a name is null, the call goes straight through.
    if (tx::backup::test::armed.load() && from && to) {
        int saved = errno;
        const std::string full_from = tx::backup::test::path_of(from_dir) + "/" + from;
        const std::string full_to = tx::backup::test::path_of(to_dir) + "/" + to;
        errno = saved;
        if (fails(FileCall::rename, full_from.c_str()) || fails(FileCall::rename, full_to.c_str()))
            return -1;
    }
    return __real_renameat(from_dir, from, to_dir, to);
}

}  // extern "C"
