#pragma once
// The hooks through which device exchanges meet a cash-register server.

#include "driver/driver.h"

namespace tx {

// Before every device exchange: serves pending server commands; an error left recorded
// means the exchange must not be made.
void serve_server(Driver& d);

// After every device exchange: counts it for RAPORT.TXT and the COUNTER report.
void count_exchange(Driver& d);

}  // namespace tx
