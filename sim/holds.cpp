// SPDX-License-Identifier: MIT
#include "sim/holds.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace tx::sim {

// Counts held and released requests under a mutex and signals each release through a nonblocking
// eventfd that the serving thread can wait on. take drains the eventfd counter, so the next wait
// needs a new release.
Holds::Holds() {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Holds::~Holds() {
    if (fd_ >= 0) close(fd_);
}

uint32_t Holds::begin() {
    std::lock_guard lock(mutex_);
    ++held_;
    changed_.notify_all();
    return held_;
}

bool Holds::released(uint32_t number) const {
    std::lock_guard lock(mutex_);
    return released_ >= number;
}

void Holds::take() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

bool Holds::wait_held(uint32_t count, platform::Deadline deadline) {
    std::unique_lock lock(mutex_);
    auto done = [&] { return held_ >= count; };
    // A deadline at the clock's maximum time point is treated as no deadline, and the wait has no
    // time limit.
    if (deadline.when() == platform::Deadline::Clock::time_point::max()) {
        changed_.wait(lock, done);
        return true;
    }
    return changed_.wait_until(lock, deadline.when(), done);
}

void Holds::release() {
    {
        std::lock_guard lock(mutex_);
        // Requests begun after this get numbers above released_ and stay held until the next
        // release.
        released_ = held_;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace tx::sim
