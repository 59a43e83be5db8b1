// SPDX-License-Identifier: MIT
#include "sim/journal.h"

namespace tx::sim {

void Journal::add(std::string line) {
    // The line goes to the log before the lock is taken, so the log call never runs while the
    // journal's mutex is held.
    if (log_) log_->line(line);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Journal::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> Journal::lines_starting(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // rfind with position 0 is a prefix test; an empty prefix matches every line.
    for (const auto& line : lines_)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace tx::sim
