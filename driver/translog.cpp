#include "driver/translog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/files.h"

namespace tx {

namespace {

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

void log_trans(Driver& d, std::string_view text) {
    if (!d.trans_on) return;
    int fd = platform::open_file(d.paths.trans, platform::OpenMode::append, platform::Share::none);
    if (fd < 0) {
        // A start or stop line must not point at a line that is not in the log.
        d.last_logged.clear();
        return;
    }
    std::string line = text.empty() ? std::string() : time_stamp_prefix() + std::string(text);
    std::string out = line + d.terminator;
    if (text.find("STOP") != std::string_view::npos) out += d.terminator;
    bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    d.last_logged = ok ? line : std::string();
    platform::close_file(fd);
}

}  // namespace tx
