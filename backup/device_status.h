// SPDX-License-Identifier: MIT
#pragma once
// What the status file tells besides the copy: the receipt header lines the device prints and
// its daily reports (how many it holds, how many more it can store).

#include <cstdint>
#include <string>

#include "driver/driver.h"

namespace tx::backup {

struct DeviceStatus {
    std::string header_lines;  // joined by tabs
    uint32_t daily_reports = 0;
    std::string remaining_reports = "?";  // a number (it may be negative), or "?" when unknown
};

// Reads the status over MirloSTX (`stx`) or with the classic commands (classic and text
// access). True when no error is left recorded.
bool read_device_status(Driver& d, bool stx, DeviceStatus& status);

}  // namespace tx::backup
