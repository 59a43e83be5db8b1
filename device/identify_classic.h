// SPDX-License-Identifier: MIT
#pragma once
// The identification's requests over the classic protocol: information blocks (29), type code
// and version (254, else 255 and 91), unique number (113 or 101, the 84 check when refused),
// device number (192), largest goods number (111, or a search probing 172 or 230). Each reader
// fills its items in d.device and ends with the exchange's error when one failed.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace tx::device {

// The type code: item 0 of block 0, else 254 (which also gives version and letter), else 255.
bool classic_type(Driver& d);
// Version and letter: items 1 and 2 of block 0, else the high half of the status of 91 (the
// letter then stays empty). Needs the type code read.
bool classic_version(Driver& d);
// Items 0..23 of block 1 without trailing blanks; nullopt when the device has no block 1.
std::optional<std::string> classic_model(Driver& d);
// Needs type code, version and letter.
std::optional<std::string> classic_unique_number(Driver& d);
std::optional<std::string> classic_device_number(Driver& d);
// Needs the type code. Empty optional with the error recorded on failure.
std::optional<uint32_t> classic_largest_goods(Driver& d);

}  // namespace tx::device
