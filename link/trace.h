#pragma once
// The communication trace in TRANS.TXT: classic bytes collected per try, one line per frame
// for MirloSTX.

#include <cstdint>
#include <span>

#include "driver/driver.h"

namespace tx::link {

// One "PC > " (sent) or "PC < " (received) line for a MirloSTX frame, when tracing is on.
void write_frame_trace(Driver& d, std::span<const uint8_t> frame, bool sent);

}  // namespace tx::link
