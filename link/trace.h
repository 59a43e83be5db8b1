// SPDX-License-Identifier: MIT
#pragma once
// The communication trace in TRANS.TXT: classic bytes collected per try, one line per frame
// for MirloSTX.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"

namespace tx::link {

// One "PC > " (sent) or "PC < " (received) line for a MirloSTX frame, when tracing is on.
void write_frame_trace(Driver& d, std::span<const uint8_t> frame, bool sent);

// Entry letters: 'S' sent and 'R' received classic bytes; '>' sent and '<' received adapter
// packet bytes. Nothing is collected while tracing is off; a full buffer drops entries.
void trace_byte(Driver& d, char letter, uint8_t byte);

// Empties both buffers (before every try).
void clear_trace(Driver& d);

// Writes the adapter buffer's lines, then the classic buffer's lines.
void write_classic_trace(Driver& d);

// The lines of one buffer of entries; protocol kind 1 indents the classic bytes.
std::vector<std::string> classic_trace_lines(std::string_view entries, uint8_t protocol_kind);

// The line of one MirloSTX frame.
std::string frame_trace_line(std::span<const uint8_t> frame, bool sent);

}  // namespace tx::link
