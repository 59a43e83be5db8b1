/*
 * Defines three device query commands, ONrKasy, ONrUnik and OStatus, whose handler is
 * not_available, so each call records error 25. The extern "C" entry points pass both C strings
 * through c_argument to run_command on the process driver, together with the matching spec.
 */
#include "link/queries.h"

#include "driver/errors.h"
#include "tavrinex/tavrinex.h"

namespace tx::link {

namespace {

// Not built yet: refused as not available rather than reported done.
void not_available(Driver& d) {
    record(d, 25);
}

}  // namespace

// The three flag triples differ only in the third flag, which is false for ONrKasy alone.
const CommandSpec kONrKasy{"ONrKasy", {true, true, false}, not_available};
const CommandSpec kONrUnik{"ONrUnik", {true, true, true}, not_available};
const CommandSpec kOStatus{"OStatus", {true, true, true}, not_available};

}  // namespace tx::link

extern "C" {

int ONrKasy(const char* input, const char* output) {
    return tx::run_command(tx::process_driver(), tx::link::kONrKasy, tx::c_argument(input),
                           tx::c_argument(output));
}
int ONrUnik(const char* input, const char* output) {
    return tx::run_command(tx::process_driver(), tx::link::kONrUnik, tx::c_argument(input),
                           tx::c_argument(output));
}
int OStatus(const char* input, const char* output) {
    return tx::run_command(tx::process_driver(), tx::link::kOStatus, tx::c_argument(input),
                           tx::c_argument(output));
}

}  // extern "C"
