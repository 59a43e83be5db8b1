#pragma once
// The Driver's device commands, each a body run inside the command frame.

#include <string_view>

#include "driver/driver.h"

namespace tx {

enum class Command { ONrKasy, ONrUnik, OStatus, X000034X, ModStart, ModStop };

// Runs the whole command (frame, body, end routine) and returns its error number. Never
// throws.
int run_command(Driver& d, Command command, std::string_view first_argument,
                std::string_view output_name = {});

}  // namespace tx
