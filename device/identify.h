// SPDX-License-Identifier: MIT
#pragma once
// Identification of the device on the channel: type, version, numbers, model; header line 3
// and the output file's header.
//
// The items are read on demand, each at most once per command, and kept in d.device. The
// readers below record the error of the exchange that failed and return nullopt then.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace tx::device {

// The frame's step: identifies the device and writes the output file's header; records the
// error on failure.
void identify_device(Driver& d);

// The frame's step: compares the device number read from the device with the requested one
// (22), when the option and the identification's rules ask for it.
void verify_device_number(Driver& d);

// The device type code (after the remapping of 132/133 and 136) and the program version.
std::optional<uint32_t> device_type_code(Driver& d);
std::optional<uint8_t> program_version(Driver& d);

// The model name: information block 1, "XTR" B, else by type code.
std::optional<std::string> model_name(Driver& d);

// The unique number and the device number as the device gives them.
std::optional<std::string> unique_number(Driver& d);
std::optional<std::string> device_number(Driver& d);

// One item of an information block (command 29), the block cached for the command. nullopt
// with no error recorded when the device has no such block or item; nullopt with the error
// recorded when the exchange failed. Protocol kind 2 records 25.
std::optional<uint8_t> read_info_byte(Driver& d, uint8_t block, uint8_t index);

}  // namespace tx::device
