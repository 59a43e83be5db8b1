// SPDX-License-Identifier: MIT
#pragma once
// The Driver's device commands: each one's name, descriptor and body, as the exported entry
// points and the tests run them.

#include "commands/run_command.h"

namespace tx {

extern const CommandSpec kONrKasy;
extern const CommandSpec kONrUnik;
extern const CommandSpec kOStatus;
extern const CommandSpec kModStart;
extern const CommandSpec kModStop;
extern const CommandSpec kX000034X;

}  // namespace tx
