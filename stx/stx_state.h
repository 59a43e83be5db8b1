#pragma once
// Process-wide state of the MirloSTX exchange. Owned by tx::Driver.

#include <cstdint>

namespace tx::stx {

struct StxState {
    uint32_t command_id = 0;  // never reset while the process lives
};

}  // namespace tx::stx
