// SPDX-License-Identifier: MIT
#pragma once
// ECRTBUF.TXT: the devices identified before, one data line each, keyed by unique number.
// Fields (tab-separated): unique number, device number ("xx" when none was read), type code,
// model name, largest goods number ("?????" when unknown), generation, version, identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx::device::type_buffer {

struct Entry {
    std::string unique_number;
    std::string device_number;
    uint32_t type = 0;
    std::string model;
    std::optional<uint32_t> largest_goods;  // empty: unknown
    std::string generation;
    std::string version;
    std::string identifier;
};

// The content of a data line (without "$"); nullopt when a field is missing or malformed.
std::optional<Entry> parse_line(std::string_view content);
std::string format_line(const Entry& entry);

// The line of this unique number whose identifier still agrees with its own items (composed
// as the identification does for a device of `type`). A malformed line, a stale one for this
// number or a line that is neither data nor comment deletes the file: not found.
std::optional<Entry> look_up(Driver& d, const std::string& unique_number, uint32_t type,
                             bool show_goods);

// Appends the entry as one data line (after a CR LF when the last line has no end). Records
// 59 when the file cannot be opened and 61 when the line is not written; false then.
bool append(Driver& d, const Entry& entry);

}  // namespace tx::device::type_buffer
