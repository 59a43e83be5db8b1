// SPDX-License-Identifier: MIT
#pragma once
// One run of restic as a child process: the repository and the password file reach it through
// RESTIC_REPOSITORY and RESTIC_PASSWORD_FILE (never its command line), its standard output comes
// back line by line, its standard error is kept for the failure text, and a monotonic deadline
// bounds the whole run. No Qt: the window and tavrinex-cmd share it.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tx::offsite {

using Clock = std::chrono::steady_clock;

struct ResticCall {
    std::string repository;
    std::string password_file;
    std::vector<std::string> arguments;  // after "restic"
    Clock::time_point deadline = Clock::time_point::max();
    std::function<void(std::string_view line)> on_line;  // each line of standard output
};

struct ResticExit {
    int spawn_error = 0;     // errno when restic did not start (ENOENT: not installed)
    bool timed_out = false;  // the deadline passed and restic was stopped
    int status = -1;         // restic's exit status; -1 when a signal ended it
    std::string errors;      // its standard error (the last 64 KiB)
    bool succeeded() const { return spawn_error == 0 && !timed_out && status == 0; }
};

// Runs `restic ARGUMENTS` from PATH and waits for it. At the deadline restic gets SIGINT (it
// removes its lock on that) and, when it has not ended 10 s later, SIGKILL.
ResticExit run_restic(const ResticCall& call);

}  // namespace tx::offsite
