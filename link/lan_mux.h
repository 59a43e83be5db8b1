// SPDX-License-Identifier: MIT
#pragma once
// A network (LAN) multiplexer behind a virtual COM port is configured with short UDP messages
// to port 65535 of its address; it answers each with a datagram of its own that begins with "A".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace tx::link {

inline constexpr uint16_t kLanMuxPort = 65535;

// The messages in their order: reset and line set-up, the channel when switching (channel 1 to
// 4), the speed. nullopt when the configuration cannot succeed (no switching asked and a speed
// the multiplexer does not know).
std::optional<std::vector<std::string>> lan_mux_messages(uint8_t channel, uint32_t speed,
                                                         bool switch_channel);

// An answer datagram that accepts the message: its first byte is "A"; the rest is not looked at.
bool lan_mux_accepts(std::span<const uint8_t> datagram);

// Sends the messages to the multiplexer at `address` with the association's time-out, each
// answered by the next datagram that arrives after it. Records 65 when an answer does not
// accept its message, the socket's own error (64 for no answer in time) when it failed first.
bool configure_lan_mux(Driver& d, const std::string& address, uint8_t channel, uint32_t speed,
                       bool switch_channel);

}  // namespace tx::link
