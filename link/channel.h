// SPDX-License-Identifier: MIT
#pragma once
// The association's channel: opened by the command frame before the command body, closed
// after it unless the keep-open flag is set.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/driver.h"
#include "link/serial_backend.h"  // the modem status bits

namespace tx::link {

inline constexpr uint8_t kSerialChannel = 0;
inline constexpr uint8_t kModemChannel = 1;
inline constexpr uint8_t kTcpChannel = 2;

// Opens the channel of d.assoc; records the channel's error. d.link.channel_open tells
// whether it is open.
void open_channel(Driver& d);

// Closes it unless the keep-open flag is set.
void close_channel(Driver& d);

// The keep-open flag; setting it also closes a channel when the flag is 0.
void set_keep_open(Driver& d, bool keep);

// The read and write time limits of the open channel: set to `ms` (a TCP/IP channel counts
// whole seconds, at least one), and back to the association's own.
void set_time_limits_ms(Driver& d, uint32_t ms);
void restore_time_limits(Driver& d);
// The association's time limit of its channel kind, in seconds.
uint32_t association_timeout_s(const Driver& d);

// CzyscPortSzeregowy: the received-byte count to 0 and, unless the channel is TCP/IP, the
// port purged.
void clear_serial_port(Driver& d);

// The byte operations that the protocols above the channel use (classic exchange, MirloSTX,
// adapter packets). They never call termios or sockets themselves.

// Sends the bytes over the open channel (serial, modem or TCP/IP); with protocol kind 1 or no
// bytes it sends nothing and succeeds (adapter packets carry the bytes). False when sending
// failed; the link error flag is set on a serial failure, a TCP/IP failure records 63 or 65.
bool send_bytes(Driver& d, std::span<const uint8_t> bytes);

// Sends the bytes over the open channel (serial, modem or TCP/IP) and adds one "S%02X" trace
// entry per byte when tracing is on. False when sending failed; the caller records the error
// for its channel kind.
bool send_bytes_traced(Driver& d, std::span<const uint8_t> bytes);

// ReceiveByte: one byte from the channel (or from the last adapter packet with protocol kind
// 1), with a trace entry and the received-byte count. Records 21 (serial; 49/50/51 by the line
// errors), 33 (modem), the TCP/IP errors or 45 (no adapter reply byte left) unless an error is
// already recorded. False on failure.
bool receive_byte(Driver& d, uint8_t& byte);

// ReceiveByte for each byte of `into`, taken from the channel a run at a time (a serial line
// is left to deliver the bytes still missing before the next look, and before the first one
// when they are `streaming`: they follow bytes the device has just sent): the same errors,
// trace entries and count.
bool receive_bytes(Driver& d, std::span<uint8_t> into, bool streaming = false);

// The bytes the channel has received and nobody has taken yet, waiting with the channel's own
// time-out when there are none; empty after a failed read. Nothing is traced, counted or
// recorded (the MirloSTX collector's read: the caller records the error for its channel kind;
// the serial line error flags are set for it). A reader that knows it needs `expected` bytes
// lets a serial line deliver them before it wakes again (port::pending). take_channel_bytes
// takes the first `count`.
std::span<const uint8_t> peek_channel_bytes(Driver& d, size_t expected = 1);
void take_channel_bytes(Driver& d, size_t count);

// The modem lines of the channel's port (carrier 0x80); 0 when it has none.
uint8_t channel_modem_status(Driver& d);

// The longest a working device takes to deliver `bytes` bytes on the channel: its read time-out
// for the first of them, then their line time at 11 bits a byte (none on TCP/IP).
std::chrono::milliseconds receive_allowance(const Driver& d, size_t bytes);

}  // namespace tx::link
