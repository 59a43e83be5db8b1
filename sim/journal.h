// SPDX-License-Identifier: MIT
#pragma once
// What the equipment in front of the devices (adapters, modems, multiplexers) did, one line per
// event, for tests to read and for the simulator's log. Any thread may add and read.

#include <mutex>
#include <string>
#include <vector>

#include "sim/device.h"

namespace tx::sim {

class Journal {
  public:
    explicit Journal(Log* log = nullptr) : log_(log) {}

    void add(std::string line);
    std::vector<std::string> lines() const;
    // The lines that begin with the prefix (e.g. "adapter command").
    std::vector<std::string> lines_starting(const std::string& prefix) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    Log* log_;
};

}  // namespace tx::sim
