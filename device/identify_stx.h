// SPDX-License-Identifier: MIT
#pragma once
// The identification's MirloSTX requests: "XTR" with "YSR" page 4 (the device's identity),
// "FNR" (unique number), "YNR" (device number), "AIR" (largest goods number), and the status
// pages of "YSR". Each ends with the exchange's error, or 23 for an answer that lacks a field
// or carries a malformed one.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace tx::device {

// "XTR", then "YSR" page 4. Only when both answers are good do the type code, version, letter,
// model name and the two flags (from the device kind) become known; false otherwise.
bool identify_stx(Driver& d);

std::optional<std::string> stx_unique_number(Driver& d);
std::optional<std::string> stx_device_number(Driver& d);
std::optional<uint32_t> stx_largest_goods(Driver& d);

// Status page `page` ("YSR" with R): its 32-bit mask. The answer's S must name the page in A
// and carry in B exactly eight hexadecimal digits.
std::optional<uint32_t> read_status_page(Driver& d, uint32_t page);

}  // namespace tx::device
