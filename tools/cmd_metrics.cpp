// SPDX-License-Identifier: MIT
#include "cmd_metrics.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "metrics/driver_run.h"
#include "tavrinex/tavrinex.h"

namespace tx::cmd {

namespace {

// Gives the last component of the working directory, "/" when the working directory is the root
// (its last component is empty), and "" when getcwd fails, for example on a path longer than the
// buffer.
std::string current_folder_name() {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return "";
    std::string path = buffer;
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "/" : name;
}

// Wall-clock seconds since the Unix epoch, used as the record's timestamp; the run's duration is
// measured separately on the steady clock.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An empty string means the record was written, so nothing is printed.
void say(const std::string& error) {
    if (!error.empty()) std::fprintf(stderr, "tavrinex-cmd: no metrics: %s\n", error.c_str());
}

}  // namespace

int backup_with_metrics(const char* input) {
    const std::string folder = metrics::metrics_folder("");
    const auto started = std::chrono::steady_clock::now();
    const int result = X000034X(input);
    if (folder.empty()) return result;
    // The steady clock is used so that a change of the system clock during the backup does not
    // skew the duration.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const metrics::BackupRun run =
        metrics::last_backup_run(current_folder_name(), now(), result, took.count());
    say(metrics::record_backup(folder, run));
    // The command's result is returned unchanged, whatever happened to the metrics.
    return result;
}

void record_offsite_metrics(const std::string& work, int result) {
    const std::string folder = metrics::metrics_folder("");
    if (!folder.empty()) say(metrics::record_offsite(folder, {work, now(), result}));
}

}  // namespace tx::cmd
