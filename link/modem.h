#pragma once
// The modem commands: ModStart runs the MODKONF.TXT script and dials, ModStop hangs up. The
// dialled connection outlives both commands' channels: later commands find it up.

#include <string_view>

#include "driver/driver.h"

namespace tx::link {

// The bodies of ModStart and ModStop, run inside the command frame.
void mod_start(Driver& d);
void mod_stop(Driver& d);

// One AT command line: the text and CR (none after "+++"), with 100 ms of quiet before and
// after. Records 32 when it could not be sent.
void send_at_command(Driver& d, std::string_view text);

}  // namespace tx::link
