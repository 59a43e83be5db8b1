#pragma once
// The modem commands: ModStart dials with the MODKONF.TXT script, ModStop hangs up.

#include "driver/commands.h"

namespace tx::link {

extern const CommandSpec kModStart;
extern const CommandSpec kModStop;

}  // namespace tx::link
