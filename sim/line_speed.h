// SPDX-License-Identifier: MIT
#pragma once
// A device on a pseudo-terminal that listens at one line speed: bytes the PC sends while its
// end of the terminal is set to another speed reach the device as noise, and go unanswered,
// as on a real line. A device may also answer what it misheard: the PC then gets garbage.

#include <cstdint>

#include "sim/transport.h"

namespace tx::sim {

// The speed a terminal is set to (also one outside the standard rates); 0 when unknown.
uint32_t terminal_speed(int fd);

class SpeedCheckedStream : public FdStream {
  public:
    SpeedCheckedStream(int master, uint32_t device_speed, bool garbled_answers, Device& device,
                       const StopSignal& stop)
        : FdStream(master, false, stop),
          fd_(master),
          speed_(device_speed),
          garbled_(garbled_answers),
          device_(device) {}
    ReadEnd read(Bytes& into, platform::Deadline deadline) override;

  private:
    int fd_;
    uint32_t speed_;
    bool garbled_;
    Device& device_;
};

}  // namespace tx::sim
