// SPDX-License-Identifier: MIT
#include "commands/device_commands.h"

#include "backup/backup_command.h"
#include "device/queries.h"
#include "link/modem.h"

namespace tx {

// Descriptor: has an output file, identifies the device, checks its number.
const CommandSpec kONrKasy{"ONrKasy", {true, true, false}, device::write_device_number};
const CommandSpec kONrUnik{"ONrUnik", {true, true, true}, device::write_unique_number};
const CommandSpec kOStatus{"OStatus", {true, true, true}, device::write_status};
const CommandSpec kModStart{"ModStart", {false, false, false}, link::mod_start};
const CommandSpec kModStop{"ModStop", {false, false, false}, link::mod_stop};
const CommandSpec kX000034X{"X000034X", {false, true, false}, backup::backup_card};

}  // namespace tx
