// SPDX-License-Identifier: MIT
#pragma once
// Monotonic time limits: computed once per wait, then handed to poll().

#include <chrono>

namespace tx::platform {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    static Deadline after(std::chrono::milliseconds span) { return Deadline(Clock::now() + span); }
    static Deadline never() { return Deadline(Clock::time_point::max()); }
    static Deadline at(Clock::time_point when) { return Deadline(when); }

    bool expired() const { return at_ != Clock::time_point::max() && Clock::now() >= at_; }

    // Milliseconds left for poll(): rounded up so a wait never ends early, -1 for no limit.
    int poll_timeout() const {
        if (at_ == Clock::time_point::max()) return -1;
        auto left = at_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }

    Clock::time_point when() const { return at_; }

  private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    Clock::time_point at_;
};

}  // namespace tx::platform
