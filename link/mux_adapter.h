#pragma once
// What the channel and the classic exchange ask of the multiplexers, the network adapters and
// the adapter packet protocol (protocol kind 1). Built by their own layer; until then a channel
// that needs them is refused with a recorded error instead of being used half-set.

#include <cstdint>

#include "driver/driver.h"
#include "link/classic.h"

namespace tx::link {

// Selects the multiplexer channel of the association after the port is open (serial and
// modem channels); records 52 when it could not be switched.
void select_mux_channel(Driver& d);

// Protocol kind 1: sends the request in an adapter packet and fetches the reply packet, which
// adapter_reply_byte() then hands out.
void adapter_exchange(Driver& d, const ClassicRequest& request);

// The next reply byte the last adapter packet carried; false when none is left.
bool adapter_reply_byte(Driver& d, uint8_t& byte);

// The device-side line set-up, sent before the first try on a fresh TCP/IP channel with
// protocol kind 1.
void send_device_line_setup(Driver& d);

}  // namespace tx::link
