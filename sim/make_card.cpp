// SPDX-License-Identifier: MIT
#include "sim/make_card.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace tx::sim {

namespace {

// A splitmix64 generator: a given seed always gives the same sequence, so a given plan always
// gives the same card.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Modulo reduction: n must not be zero. Every caller here passes a positive constant.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

  private:
    uint64_t state_;
};

// Any opendir failure other than a missing path, such as a plain file or a permission error,
// counts as not empty.
bool folder_is_empty_or_missing(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return errno == ENOENT;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    }
    closedir(d);
    return empty;
}

// Creates every prefix that ends just before a '/' and then the whole path, so "c/2024/01" creates
// "c", "c/2024" and "c/2024/01". Starting at index 1 skips the empty prefix of an absolute path.
bool make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool set_time(const std::string& path, std::time_t t) {
    // The access time and the modification time are both set to t.
    timespec times[2] = {{t, 0}, {t, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Receipt-like text lines, cut to exactly `size` bytes.
std::string receipt(Random& rng, uint32_t number, uint64_t size) {
    static const char* goods[] = {"CHLEB", "MLEKO 2%", "MASLO", "KAWA", "JABLKA", "SER", "WODA"};
    std::string text;
    char line[96];
    // The header comes first, so a size smaller than the header cuts into the header, and a size
    // of 0 leaves the file empty.
    snprintf(line, sizeof line, "PARAGON FISKALNY nr %07u\r\n", number);
    text += line;
    while (text.size() < size) {
        unsigned qty = 1 + rng.below(5), price = 99 + rng.below(2000);
        // For example, qty 3 and price 1299 print "3 x 12,99" followed by the total "38,97", which
        // comes from 3897.
        snprintf(line, sizeof line, "%-12s %u x %u,%02u %7u,%02u A\r\n", goods[rng.below(7)], qty,
                 price / 100, price % 100, qty * price / 100, qty * price % 100);
        text += line;
    }
    text.resize(size);
    return text;
}

bool write_file(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as failure, and the close result is still checked.
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return close(fd) == 0 && ok;
}

struct Day {
    std::string folder;
    std::time_t midnight;
};

}  // namespace

// The random draws happen in a fixed order: the start day, then for each day the file count, and
// for each file its minute, its second and its receipt content. Changing that order changes every
// card made from a given seed.
bool make_card(const CardPlan& plan, std::string& error) {
    if (!folder_is_empty_or_missing(plan.dir) || !make_dirs(plan.dir)) {
        error = plan.dir + ": not an empty folder";
        return false;
    }
    Random rng(plan.seed);
    std::vector<Day> days;
    std::time_t day =
        local_time(2024, 1, 2, 12, 0, 0) + 86400 * static_cast<std::time_t>(rng.below(200));
    uint32_t left_today = 0, minute = 0;
    for (uint32_t n = 1; n <= plan.files; ++n) {
        // left_today starts at 0, so the first file opens the first day.
        if (left_today == 0) {
            // The first day keeps the start date; each later day advances by one.
            if (!days.empty()) day += 86400;
            std::tm tm{};
            localtime_r(&day, &tm);
            char folder[32];
            snprintf(folder, sizeof folder, "/%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday);
            days.push_back({plan.dir + folder,
                            local_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0)});
            if (!make_dirs(days.back().folder)) {
                error = days.back().folder + ": " + std::strerror(errno);
                return false;
            }
            // Each day holds 12 to 25 files, and times start at 08:00. At most 25 steps of 20
            // minutes reach 16:20, so every file stays within its day.
            left_today = 12 + rng.below(14);
            minute = 8 * 60;
        }
        --left_today;
        minute += 1 + rng.below(20);
        char name[32];
        snprintf(name, sizeof name, "/R%07u.TXT", n);
        std::string path = days.back().folder + name;
        // File time = that day's midnight + minute × 60 + 0 to 59 seconds; for example, minute 495
        // gives 08:15 plus some seconds.
        std::time_t when =
            days.back().midnight + 60 * static_cast<std::time_t>(minute) + rng.below(60);
        if (!write_file(path, receipt(rng, n, plan.size)) || !set_time(path, when)) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    // Folder times last: writing their files moved them.
    for (const Day& d : days) {
        // Stripping "/DD" gives the month folder, and stripping "/MM" from that gives the year
        // folder. A later day in the same month or year overwrites the earlier time, so each
        // folder ends with the midnight of its last day.
        std::string month = d.folder.substr(0, d.folder.size() - 3);
        std::string year = month.substr(0, month.size() - 3);
        if (!set_time(d.folder, d.midnight) || !set_time(month, d.midnight) ||
            !set_time(year, d.midnight)) {
            error = d.folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace tx::sim
