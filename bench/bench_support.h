// SPDX-License-Identifier: MIT
#pragma once

// What the backup benchmarks share: the access methods they run and how they measure.

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tx::bench {

constexpr double kMegabyte = 1024.0 * 1024.0;

struct Method {
    const char* name;
    const char* profile;  // the simulator's profile of a device that uses it
    bool mirlostx;
};

inline constexpr Method kMethods[] = {
    {"stx", "stx-150", true},
    {"classic", "classic-116", false},
    {"text", "text-130", false},
};

inline double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A new folder under the system's temporary folder, its name beginning with `prefix`.
inline std::string temporary_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    return pattern;
}

}  // namespace tx::bench
