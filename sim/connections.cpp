// SPDX-License-Identifier: MIT
#include "sim/connections.h"

namespace tx::sim {

// Counts connections accepted and ended under one mutex. Every change wakes all waiters, so
// wait_ended can block on the condition variable until enough connections have ended.
void ConnectionLog::accepted() {
    std::lock_guard lock(mutex_);
    ++accepted_;
    changed_.notify_all();
}

void ConnectionLog::ended() {
    std::lock_guard lock(mutex_);
    ++ended_;
    changed_.notify_all();
}

uint64_t ConnectionLog::accepted_count() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

uint64_t ConnectionLog::ended_count() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool ConnectionLog::wait_ended(uint64_t count, platform::Deadline deadline) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before any wait, so a count that has already been reached returns
    // true at once.
    return changed_.wait_until(lock, deadline.when(), [&] { return ended_ >= count; });
}

}  // namespace tx::sim
