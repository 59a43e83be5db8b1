#include "link/modem.h"

#include "driver/errors.h"
#include "tavrinex/tavrinex.h"

namespace tx::link {

namespace {

// Not built yet: refused as not available rather than reported done.
void not_available(Driver& d) {
    record(d, 25);
}

}  // namespace

const CommandSpec kModStart{"ModStart", {false, false, false}, not_available};
const CommandSpec kModStop{"ModStop", {false, false, false}, not_available};

}  // namespace tx::link

extern "C" {

int ModStart(const char* input) {
    return tx::run_command(tx::process_driver(), tx::link::kModStart, tx::c_argument(input));
}
int ModStop(const char* input) {
    return tx::run_command(tx::process_driver(), tx::link::kModStop, tx::c_argument(input));
}

}  // extern "C"
