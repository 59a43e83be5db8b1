// SPDX-License-Identifier: MIT
#pragma once
// The connections a device's TCP port accepted and saw end, for tests that wait until the PC
// let go of the device (or came back to it).

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/deadline.h"

namespace tx::sim {

class ConnectionLog {
  public:
    void accepted();
    void ended();

    uint64_t accepted_count() const;
    uint64_t ended_count() const;
    // True once `count` connections have ended; false when the deadline came first.
    bool wait_ended(uint64_t count, platform::Deadline deadline) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t accepted_ = 0;
    uint64_t ended_ = 0;
};

}  // namespace tx::sim
