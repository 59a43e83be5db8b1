// SPDX-License-Identifier: MIT
#pragma once
// Gathers an answer frame from the bytes of the channel: noise before STX is dropped, an STX
// starts the frame again, ETX ends it. At most 1024 bytes are kept; the ones beyond are only
// counted, so a frame that is too long is still read to its end before it is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stx/frame.h"

namespace tx::stx {

class FrameCollector {
  public:
    // Takes one byte; true when it was the ETX that completes a frame. The byte after a
    // completed frame begins a new collection.
    bool feed(uint8_t byte);

    // Takes bytes up to and including the ETX that completes a frame; returns how many it
    // took (all of them when no frame was completed).
    size_t feed(std::span<const uint8_t> bytes);

    bool complete() const { return complete_; }
    // Bytes counted from STX to ETX inclusive, also those beyond the kept ones.
    size_t count() const { return count_; }
    // The kept bytes: the whole frame when count() is at most 1024.
    std::span<const uint8_t> frame() const;

    void reset();

  private:
    // Plain bytes (neither STX nor ETX) inside a frame.
    void keep(std::span<const uint8_t> bytes);

    std::array<uint8_t, kAnswerMax> kept_{};
    size_t count_ = 0;
    bool complete_ = false;
};

}  // namespace tx::stx
