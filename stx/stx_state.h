#pragma once
// Process-wide state of the MirloSTX exchange. Owned by tx::Driver.

#include <cstdint>

#include "stx/frame.h"

namespace tx::stx {

struct StxState {
    uint32_t command_id = 0;  // never reset while the process lives
    // The one request and the one answer of the exchange under way; a command reads the
    // answer's fields before it starts the next exchange.
    Frame request;
    Frame answer;
};

}  // namespace tx::stx
