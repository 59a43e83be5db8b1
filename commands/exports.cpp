// SPDX-License-Identifier: MIT
// The exported device commands: each runs its command on the process's Driver. Nothing thrown
// inside leaves through the C interface.

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace {

// The command frame reports what a command throws; should anything still escape it, the command
// ends with the error recorded, else with 18 (its report could not be finished).
int run(const tx::CommandSpec& command, const char* input, const char* output = nullptr) noexcept {
    tx::Driver& d = tx::process_driver();
    int result = tx::platform::guarded(-1, [&] {
        return tx::run_command(d, command, tx::c_argument(input), tx::c_argument(output));
    });
    if (result >= 0) return result;
    return d.error.number ? d.error.number : 18;
}

}  // namespace

extern "C" {

int ONrKasy(const char* input, const char* output) {
    return run(tx::kONrKasy, input, output);
}
int ONrUnik(const char* input, const char* output) {
    return run(tx::kONrUnik, input, output);
}
int OStatus(const char* input, const char* output) {
    return run(tx::kOStatus, input, output);
}
int X000034X(const char* input) {
    return run(tx::kX000034X, input);
}
int ModStart(const char* input) {
    return run(tx::kModStart, input);
}
int ModStop(const char* input) {
    return run(tx::kModStop, input);
}

}  // extern "C"
