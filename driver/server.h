// SPDX-License-Identifier: MIT
#pragma once
// Cooperation with a cash-register server through one registered message: the Driver posts
// its progress (AVAILABLE, LINES, OUTLINES, COUNTER) to every attached queue and, before each
// device exchange, obeys the server's commands (queries, SUSPEND, RESUME, BREAK) found in its
// thread's queue. With message number 0 (or no server settings file) nothing of this happens.

#include <cstdint>
#include <optional>

#include "driver/driver.h"

namespace tx {

// The message's lParam: the code in the low byte, the value (capped at 16777215) above it.
intptr_t server_lparam(char code, uint32_t value);

// Posts the report with the client id as wParam. False when the cooperation is off or the post
// failed.
bool post_to_server(Driver& d, char code, uint32_t value);

// The code of the next server command in the thread's queue ("a" to "z" with our client id),
// after one other message below and one above the message number were taken out of the way;
// other messages with the number are removed and ignored. Nothing when the cooperation is off.
std::optional<char> poll_server(Driver& d);

// The AVAILABLE step of the command prologue: the cooperation starts, the thread gets a queue
// for the server's commands when it has none, and "A" is posted.
void announce_available(Driver& d);

// The end of the command: a queue the command made for its thread goes again.
void end_server_cooperation(Driver& d);

// Before every device exchange: serves pending server commands, and while suspended waits for
// them. An error left recorded (56 BREAK, 54 an unknown command, the channel's error on a
// failed RESUME) means the exchange must not be made.
void serve_server(Driver& d);

// After every device exchange: counts it for RAPORT.TXT and the COUNTER report.
void count_exchange(Driver& d);

// After an input data line was read and after an output data line was written (the counts
// already advanced): the LINES and OUTLINES reports.
void report_input_line(Driver& d);
void report_output_line(Driver& d);

}  // namespace tx
