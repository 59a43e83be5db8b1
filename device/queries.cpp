// SPDX-License-Identifier: MIT
#include "device/queries.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "device/device_types.h"
#include "device/identify.h"
#include "device/identify_stx.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "link/classic.h"

namespace tx::device {

namespace {

constexpr char kSeparator = '\t';

// The classic status groups, eight bits each, in the order of the listing.
constexpr uint8_t kStatusCommands[] = {91, 84, 85, 86, 87, 83};
// A device that never refuses a page would be listed for ever.
constexpr uint32_t kStatusPagesMax = 256;

bool write_output_line(Driver& d, const std::string& text) {
    if (write_data_line(d, d.files.output, text)) return true;
    record(d, err::kOutputWrite);
    return false;
}

std::string bit_line(std::string number, char value) {
    return number + kSeparator + value;
}

char bit_value(uint32_t mask, unsigned bit) {
    return (mask >> bit) & 1 ? '1' : '0';
}

// Groups 0 to 3 every device has; 87 and 83 only the types that know them.
bool status_group_applies(unsigned group, uint32_t type, uint8_t version) {
    if (group < 4) return true;
    if (group == 4)
        return type >= 116 && !types::is_text_access_type(type) && type != 124 && type != 125;
    return (types::is_npb_type(type) && version > 2) || types::is_npb_family(type);
}

// Eight lines "01".."48": the bits of the status byte, "?" for a group without one.
bool write_status_group(Driver& d, unsigned group, std::optional<uint8_t> status) {
    for (unsigned b = 1; b <= 8; ++b) {
        char number[8];
        std::snprintf(number, sizeof number, "%02u", group * 8 + b);
        if (!write_output_line(d, bit_line(number, status ? bit_value(*status, b - 1) : '?')))
            return false;
    }
    return true;
}

void classic_status(Driver& d) {
    auto type = device_type_code(d);
    auto version = program_version(d);
    if (!type || !version) return;
    for (unsigned group = 0; group < std::size(kStatusCommands); ++group) {
        std::optional<uint8_t> status;
        if (status_group_applies(group, *type, *version)) {
            link::classic_command(d, kStatusCommands[group], 2, 0, 0);
            if (!failed(d))
                status = d.link.reply[2];
            else if (d.error.number != err::kNakAnswer)
                return;
        }
        if (!write_status_group(d, group, status)) return;
        // A refused status command is an unknown group, not a failure.
        if (d.error.number == err::kNakAnswer) clear_error(d);
    }
}

// The device refused the page number itself: there is no such page.
bool past_last_page(const Driver& d) {
    return d.error.number == err::kStxData && d.error.extended == 12 && d.error.detail == "R";
}

void stx_status(Driver& d) {
    for (uint32_t page = 1; page <= kStatusPagesMax; ++page) {
        auto mask = read_status_page(d, page);
        if (!mask) {
            if (past_last_page(d)) clear_error(d);
            return;
        }
        for (unsigned b = 1; b <= 32; ++b) {
            if (!write_output_line(
                    d, bit_line(std::to_string((page - 1) * 32 + b), bit_value(*mask, b - 1))))
                return;
        }
    }
    record(d, err::kBadAnswer);
}

}  // namespace

void write_device_number(Driver& d) {
    if (auto number = device_number(d)) write_output_line(d, *number);
}

void write_unique_number(Driver& d) {
    if (auto number = unique_number(d)) write_output_line(d, *number);
}

void write_status(Driver& d) {
    if (d.assoc.protocol_kind == 2)
        stx_status(d);
    else
        classic_status(d);
}

}  // namespace tx::device
