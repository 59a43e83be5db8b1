// SPDX-License-Identifier: MIT
#pragma once
// Text access: the "Le" commands that some classic devices answer instead of command 104.
// A request is ESC 0xB0, the command text, ESC 0xB3; the answer is ACK, NAK, or ESC "r", two
// length bytes (high first) and a payload that starts with a three-character echo.

#include <string_view>

#include "sim/device.h"

namespace tx::sim::text {

// The answer bytes to one command text (what stood between the envelope bytes).
Bytes answer(Device& device, std::string_view command, const Hits& hits, Served& served);

// The command word that names the request in faults and the log ("LeBRAW" without its path).
std::string_view command_word(std::string_view command);

}  // namespace tx::sim::text
