// SPDX-License-Identifier: MIT
#pragma once
// The frame's side of a device command: a command names itself, its descriptor and its body,
// and run_command() runs the body inside the frame. The bodies live with their layers
// (device/queries, link/modem, backup/); the table of commands and their exported C entry
// points are in device_commands and exports.

#include <string_view>

#include "driver/driver.h"

namespace tx {

struct CommandSpec {
    const char* name;
    CommandDescriptor descriptor;
    // The command's own work; runs only after a prologue that left no error recorded.
    void (*body)(Driver& d);
};

// Runs the whole command (retry and first-exchange flags set, frame, body, end routine) and
// returns its error number. Never throws.
int run_command(Driver& d, const CommandSpec& command, std::string_view first_argument,
                std::string_view output_name = {});

// The argument of an exported command: a null pointer reads as an empty name.
inline std::string_view c_argument(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

}  // namespace tx
