// The exported device commands: each runs its command on the process's Driver.

#include "commands/device_commands.h"
#include "tavrinex/tavrinex.h"

namespace {

int run(const tx::CommandSpec& command, const char* input, const char* output = nullptr) {
    return tx::run_command(tx::process_driver(), command, tx::c_argument(input),
                           tx::c_argument(output));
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
