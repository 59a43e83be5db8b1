// SPDX-License-Identifier: MIT
#pragma once
// The frame every device command runs in: the prologue that resolves the files, checks the
// arguments, finds the association and opens the channel, and the end routine that writes
// RAPORT.TXT, the TRANS.TXT log and the trace copies and closes the channel.

#include <string_view>

#include "driver/driver.h"

namespace tx {

// Resets the per-command state and runs the prologue. The command body runs only when it
// leaves no error recorded.
void begin_command(Driver& d, std::string_view name, const CommandDescriptor& descriptor,
                   std::string_view first_argument, std::string_view output_name);

// Runs on every path out of a command; returns the error number.
int end_command(Driver& d);

}  // namespace tx
