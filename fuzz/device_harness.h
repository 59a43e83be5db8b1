// SPDX-License-Identifier: MIT
#pragma once
// The device targets' common run: a Driver on a device played from the input does what the
// commands do with a device, each step after the one before whatever it recorded, and what each
// step leaves is checked.

#include <cstdint>
#include <span>
#include <vector>

#include "backup/sd_card.h"
#include "driver/driver.h"

namespace tx::fuzz {

// The Driver as the commands leave it for the device steps: ECRTBUF.TXT in the scratch folder
// (emptied), the output file /dev/null, device number 1 asked for, the options of the input's
// first byte.
void prepare_driver(Driver& d, uint8_t options);

// The steps on a Driver whose channel is open; the error number each step ended with.
std::vector<uint8_t> run_device_steps(Driver& d, uint8_t options, uint8_t type,
                                      const backup::CardAccess& access);

// The input begins with two bytes: options (bit 0: identify the device and run the three
// queries first; bit 1: read the largest goods number; bit 2: check the device number) and the
// device type code to assume when the device is not identified. The rest is the device's
// answers (played_device.h).
void play_device(std::span<const uint8_t> input, uint8_t protocol_kind,
                 const backup::CardAccess& access);

}  // namespace tx::fuzz
