// SPDX-License-Identifier: MIT
#include "driver/translog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/files.h"

namespace tx {

namespace {

// Reads the clock once and splits it with localtime_r, which fills the caller's own struct rather
// than the shared static one that localtime uses.
std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

}  // namespace

std::string time_stamp_prefix() {
    const std::tm t = local_now();
    char buf[40];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions before printing.
    std::snprintf(buf, sizeof buf, "[%04d.%02d.%02d %02d:%02d:%02d]: ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string date_text() {
    const std::tm t = local_now();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string hour_minute_text() {
    const std::tm t = local_now();
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
    return buf;
}

int open_log_file(const std::string& path) {
    if (path.empty()) return -1;
    const std::string real = platform::resolve(path);
    int fd;
    do {
        // O_NONBLOCK: a FIFO put in the log's place must not hold the command up.
        fd = ::open(real.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // The checks run on the opened descriptor, not the name, so they judge the very file that will
    // be written. LOCK_NB makes a log held by another process fail at once instead of waiting, and
    // log_trans then skips its line.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void log_trans(Driver& d, std::string_view text) {
    if (!d.trans_on) return;
    int fd = open_log_file(d.paths.trans);
    if (fd < 0) {
        // A start or stop line must not point at a line that is not in the log.
        d.last_logged.clear();
        return;
    }
    // An empty text gives only the terminator, so the log gets a blank line with no time stamp.
    std::string line = text.empty() ? std::string() : time_stamp_prefix() + std::string(text);
    std::string out = line + d.terminator;
    // The second terminator leaves a blank line after any line containing STOP.
    if (text.find("STOP") != std::string_view::npos) out += d.terminator;
    // The whole line, terminators included, goes out in one write. A short or failed write counts
    // as not logged, so last_logged becomes empty, just as when the file does not open.
    bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    d.last_logged = ok ? line : std::string();
    platform::close_file(fd);
}

}  // namespace tx
