#include "driver/server.h"

namespace tx {

// The window-message layer that carries server commands and reports is not part of this
// build yet; without it no server can be reached, as with message number 0.
void serve_server(Driver&) {}

void count_exchange(Driver& d) {
    ++d.count.exchanges;
}

}  // namespace tx
