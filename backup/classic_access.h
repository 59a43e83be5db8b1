// SPDX-License-Identifier: MIT
#pragma once
// Classic access: the card through commands 244 and 104 of the classic protocol.

#include "driver/driver.h"

namespace tx::backup {

// Command 104 with the request bytes already in place (byte 1 the sub-function): asked again,
// up to 10 times in all, while the card answers that it is busy (234, 0x6801).
void command_104(Driver& d, uint8_t data_length);

// The choice of the access method asks the device for its card names: no error left means
// the device has classic access; 24 means it refused command 104. An error 234 with an
// extended value other than "busy" is cleared: the card answered.
void probe_command_104(Driver& d);

}  // namespace tx::backup
