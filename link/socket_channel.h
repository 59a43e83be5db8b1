// SPDX-License-Identifier: MIT
#pragma once
// The TCP/IP channel and the UDP messages of a network multiplexer: a table of 256 sockets and
// a selector (always 1 for the Driver). Sockets are non-blocking; receives wait with poll()
// against a monotonic deadline. Errors: 63 send, 64 receive time-out, 65 any other socket
// failure, 67 host name not resolved.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace tx::link::net {

enum class SocketKind : uint8_t { tcp = 0, udp = 1 };

// The use count of the socket layer: true when it is in use after the call.
bool start_sockets(Driver& d);
void stop_sockets(Driver& d);

// Connects the selected socket to host:port. On success the host text is replaced by the
// dotted address it resolved to. Records 67 or 65 on failure.
bool open_socket(Driver& d, SocketKind kind, std::string& host, uint16_t port,
                 uint32_t timeout_seconds);
// Records 65 when the close failed.
bool close_socket(Driver& d);
// Records 65 when the socket is unusable, 63 when not all bytes went.
bool send_block(Driver& d, std::span<const uint8_t> bytes);
// One byte within the socket's time-out; records 64 or 65.
bool receive_byte(Driver& d, uint8_t& byte);
// Drops every byte and datagram that has arrived and nobody has taken: what came before a
// message cannot be its answer.
void discard_received(Driver& d);
// The next datagram, whole, within the socket's time-out (an empty one carries nothing and is
// waited past); nothing of it stays for a later receive. Records 64 or 65 as receive_byte.
bool receive_datagram(Driver& d, std::vector<uint8_t>& datagram);
// Waits as receive_byte does until a byte has arrived; then `run` holds every byte that has,
// left in place until take() takes them. 0, else the error number receive_byte would record.
uint8_t pending_quiet(Driver& d, std::span<const uint8_t>& run);
void take(Driver& d, size_t count);
// The time-out of the selected socket.
uint32_t timeout_seconds(const Driver& d);

}  // namespace tx::link::net
