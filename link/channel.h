#pragma once
// The association's channel: opened by the command frame before the command body, closed
// after it unless the keep-open flag is set.

#include "driver/driver.h"

namespace tx::link {

// Opens the channel of d.assoc; records the channel's error. d.link.channel_open tells
// whether it is open.
void open_channel(Driver& d);

// Closes it unless the keep-open flag is set.
void close_channel(Driver& d);

// The keep-open flag; setting it also closes a channel when the flag is 0.
void set_keep_open(Driver& d, bool keep);

}  // namespace tx::link

#include <cstdint>
#include <span>

namespace tx::link {

// The byte operations that the protocols above the channel use (classic exchange, MirloSTX,
// adapter packets). They never call termios or sockets themselves.

// Sends the bytes over the open channel (serial, modem or TCP/IP) and adds one "S%02X" trace
// entry per byte when tracing is on. False when sending failed; the caller records the error
// for its channel kind.
bool send_bytes_traced(Driver& d, std::span<const uint8_t> bytes);

// Reads one byte with the channel's own time-out, without trace entry or byte count (the
// MirloSTX collector's read). False on a failed read; the caller records the error for its
// channel kind.
bool read_channel_byte(Driver& d, uint8_t& byte);

// The modem lines of the channel's port (carrier 0x80); 0 when it has none.
uint8_t channel_modem_status(Driver& d);

}  // namespace tx::link
