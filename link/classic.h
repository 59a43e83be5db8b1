// SPDX-License-Identifier: MIT
#pragma once
// The classic byte protocol: ESC and a command code, the device's confirmation, the data,
// the device's status and reply. Commands fill d.link.request (positions 1..255) and read
// d.link.reply (positions 2.. of the last confirmation or reply; 256 holds the lead byte of
// lead-byte commands).

#include <cstdint>

#include "driver/driver.h"
#include "link/classic_answer.h"

namespace tx::link {

// The entry of every classic device request: tries, extended status and re-synchronisation
// around one exchange. Does nothing while an error is recorded.
void classic_command(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply);

// One exchange without tries (the steps the tries repeat).
void classic_exchange(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply);

}  // namespace tx::link
