// SPDX-License-Identifier: MIT
#pragma once
// The classic byte protocol from the device's side: after ESC and a command code the device
// confirms (ACK and the confirmation bytes, or NAK), takes the command's data bytes, and
// replies with a status byte and the reply bytes. The device knows each command's shape:
// how many bytes it confirms, how many data bytes follow, how long its reply is.

#include <cstdint>
#include <span>

#include "sim/device.h"

namespace tx::sim::classic {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
// The text-access envelope rides on the classic line: ESC 0xB0 text ESC 0xB3.
constexpr uint8_t TEXT_OPEN = 0xB0;
constexpr uint8_t TEXT_CLOSE = 0xB3;

// Extended codes of command 104 beyond those the Driver names: a request out of sequence
// and an unknown sub-function.
constexpr uint16_t EXT_BUSY = 0x6801, EXT_NO_CARD = 0x6802, EXT_CARD_CHANGED = 0x6803,
                   EXT_NO_NAME = 0x6804, EXT_NO_FILE = 0x6805, EXT_SEQUENCE = 0x6806,
                   EXT_BAD_FUNCTION = 0x6807;

struct Confirmation {
    Bytes bytes;
    bool data_follows = false;
};

// The answer to ESC and code (first stage of every command).
Confirmation confirm(Device& device, uint8_t code, const Hits& hits, Served& served);

// How many data bytes the command takes in all, once its first data byte is known.
size_t data_length(uint8_t code, uint8_t first);

// The reply after the command's data bytes.
Bytes reply(Device& device, uint8_t code, std::span<const uint8_t> data, const Hits& hits,
            Served& served);

// Command 244 and 104: the card (classic_card.cpp).
Bytes card_state_244(Device& device, const Hits& hits, Served& served);
Bytes card_104(Device& device, std::span<const uint8_t> data, const Hits& hits, Served& served);

// A NAK, noting it for devices that demand re-synchronisation afterwards.
Bytes refuse(Device& device, Served& served);
// A one-byte error status; 134 leaves the extended code for command 29.
Bytes error_status(Device& device, uint8_t status, uint16_t extended, Served& served);

}  // namespace tx::sim::classic
