// SPDX-License-Identifier: MIT
#pragma once
// The classic protocol carried in adapter packets (protocol kind 1): a modem or network adapter
// on the device's side takes the whole request in one packet, talks to the device and answers
// with the device's bytes. Lost, damaged and long answers are recovered here.

#include <array>
#include <cstdint>
#include <optional>

#include "driver/driver.h"
#include "link/classic.h"

namespace tx::link {

// Sends the request in a packet and fetches the device's bytes, which adapter_reply_byte()
// then hands out. Records the packet errors (30, 32..43, 53, the TCP/IP errors) that the
// recovery could not mend.
void adapter_exchange(Driver& d, const ClassicRequest& request);

// The next byte the last packets carried; false when none is left.
bool adapter_reply_byte(Driver& d, uint8_t& byte);

// The device-side line set-up (adapter command 9), sent before the first try on a fresh TCP/IP
// channel with protocol kind 1; 16 for a device-side speed or parity it cannot name.
void send_device_line_setup(Driver& d);

// Adapter command types.
inline constexpr uint8_t kAuthorise = 3;
inline constexpr uint8_t kSetSendTimeout = 4;
inline constexpr uint8_t kSetReceiveTimeout = 5;
inline constexpr uint8_t kRepeatAnswer = 6;
inline constexpr uint8_t kFetchRest = 8;
inline constexpr uint8_t kSetDeviceLine = 9;

// Sends one adapter command and receives its answer (no recovery); 36 for a type this system
// does not send.
void adapter_command(Driver& d, uint8_t type);

// The two data bytes of command 9 for a device-side speed and parity; nullopt when either is
// outside the adapter's table.
std::optional<std::array<uint8_t, 2>> device_line_code(uint32_t speed, uint8_t parity);

}  // namespace tx::link
