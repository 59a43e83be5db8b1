#pragma once
// Process-wide state of the device link: the serial port layer, the channel and the trace.
// Owned by tx::Driver; the link code fills in the details.

#include <cstdint>
#include <string>

namespace tx::link {

// Line errors seen by the last failed serial read or write (overrun, parity, framing).
struct LineErrorFlags {
    bool overrun = false;
    bool parity = false;
    bool framing = false;
};

struct LinkState {
    LineErrorFlags line_errors;
    bool channel_open = false;
    bool keep_open = false;
    bool fresh_channel = false;
    bool retry = false;
    bool first_exchange = false;
    bool link_error = false;
    uint32_t received_bytes = 0;
};

}  // namespace tx::link
