// SPDX-License-Identifier: MIT
#pragma once
// The modem commands: ModStart runs the MODKONF.TXT script and dials, ModStop hangs up. The
// dialled connection outlives both commands' channels: later commands find it up.

#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/textfile.h"

namespace tx::link {

// The bodies of ModStart and ModStop, run inside the command frame.
void mod_start(Driver& d);
void mod_stop(Driver& d);

// One AT command line: the text and CR (none after "+++"), with 100 ms of quiet before and
// after. Records 32 when it could not be sent.
void send_at_command(Driver& d, std::string_view text);

// One line of MODKONF.TXT as the script takes it: an empty line or a comment is skipped, a data
// line is an AT command (its text after "$", upper-cased), anything else (another kind of line,
// or one too long for a request) is refused with 28.
struct ScriptLine {
    enum class Kind : uint8_t { skip, command, refused };
    Kind kind = Kind::skip;
    std::string command;
};
ScriptLine modem_script_line(RawLine kind, std::string_view line);

}  // namespace tx::link
