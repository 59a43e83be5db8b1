#include "backup/backup_command.h"

#include "driver/errors.h"
#include "tavrinex/tavrinex.h"

namespace tx::backup {

namespace {

// Not built yet: refused as not available rather than reported done.
void not_available(Driver& d) {
    record(d, 25);
}

}  // namespace

const CommandSpec kX000034X{"X000034X", {false, true, false}, not_available};

}  // namespace tx::backup

extern "C" {

int X000034X(const char* input) {
    return tx::run_command(tx::process_driver(), tx::backup::kX000034X, tx::c_argument(input));
}

}  // extern "C"
