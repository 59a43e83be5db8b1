// SPDX-License-Identifier: MIT
#pragma once
// Multiplexers between the PC's port and several devices: switched by the DTR and RTS lines
// (kind 1), by a byte sequence (kind 2), by a classic command (kind 3), or a network
// multiplexer behind a virtual COM port that is configured over UDP.

#include <cstdint>

#include "driver/driver.h"

namespace tx::link {

// Selects the association's multiplexer channel after the port is open (serial and modem
// channels); records 52 when it could not be switched, or the LAN multiplexer's error.
void select_mux_channel(Driver& d);

// Switches the line speed: the network multiplexer's when the port is one, else the port's.
bool change_speed(Driver& d, uint32_t speed);

}  // namespace tx::link
