#pragma once
// A network (LAN) multiplexer behind a virtual COM port is configured with short UDP messages
// to port 65535 of its address; it answers each with "A".

#include <cstdint>
#include <optional>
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

// Sends the messages to the multiplexer at `address` with the association's time-out. Records
// 65 when one is not answered "A" (the socket's own error when it failed first).
bool configure_lan_mux(Driver& d, const std::string& address, uint8_t channel, uint32_t speed,
                       bool switch_channel);

}  // namespace tx::link
