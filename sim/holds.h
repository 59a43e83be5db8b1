// SPDX-License-Identifier: MIT
#pragma once
// Requests held by a "hold" fault: each waits before its answer until a test lets it go. The
// test then knows what the PC is waiting for (a backup in the middle of a file, say) and can do
// something at exactly that moment: start a second run, kill the first.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/deadline.h"

namespace tx::sim {

class Holds {
  public:
    Holds();
    ~Holds();
    Holds(const Holds&) = delete;
    Holds& operator=(const Holds&) = delete;

    // ---- the serving thread ----
    // Counts a held request; its number, from 1.
    uint32_t begin();
    bool released(uint32_t number) const;
    // Readable when a release may have come; take() empties it before the next look.
    int fd() const { return fd_; }
    void take();

    // ---- tests ----
    // Waits until `count` requests have been held in all; false at the deadline.
    bool wait_held(uint32_t count, platform::Deadline deadline);
    // Lets every request held so far go; later ones are held again.
    void release();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t held_ = 0;
    uint32_t released_ = 0;
    int fd_ = -1;  // eventfd
};

}  // namespace tx::sim
