// SPDX-License-Identifier: MIT
#include "backup/device_status.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "device/device_types.h"
#include "device/identify.h"
#include "device/identify_stx.h"
#include "driver/errors.h"
#include "driver/validate.h"
#include "link/classic.h"
#include "platform/ascii.h"
#include "stx/exchange.h"

namespace tx::backup {

namespace {

using platform::one_of;
using stx::make_field;

constexpr uint32_t kRefusedField = 12;   // MirloSTX: the device refused a field
constexpr uint32_t kUnknownRequest = 1;  // MirloSTX: the device does not know the request
// A device that never says it has no more header lines is broken; its answers end here.
constexpr uint32_t kHeaderLinesMax = 255;
// The limit used when a text-access device refuses the parameter read or answers out of its range;
// the remaining count is this minus the reports held.
constexpr uint32_t kDefaultReportLimit = 2100;

// The device's data-section error `code` about `detail` (a refused field, an unknown request).
bool device_said(const Driver& d, uint32_t code, const char* detail) {
    // All three must match (error number, the device's code and the field or request it named), so
    // a refusal of some other field is not taken for this one.
    return d.error.number == err::kStxData && d.error.extended == code && d.error.detail == detail;
}

// Lines after the first are preceded by a tab, so lines A, B, C become A, tab, B, tab, C, with no
// tab at either end.
void append_line(std::string& text, std::string_view line, bool first) {
    if (!first) text += '\t';
    text += line;
}

// ---- MirloSTX ----

void stx_header_lines(Driver& d, std::string& text) {
    for (uint32_t i = 1;; ++i) {
        if (i > kHeaderLinesMax) return record(d, err::kBadAnswer);
        // A failed exchange ends the list; only a refusal of field A is cleared, and any other
        // error stays recorded for the caller.
        if (!stx::exchange(d, "YHR", {make_field(std::to_string(i), 'A')})) {
            // The device has no line i: the list is complete.
            if (device_said(d, kRefusedField, "A")) clear_error(d);
            return;
        }
        // Every field must be present and in range although only B's text is kept; one bad field
        // rejects the whole answer.
        auto number = stx::answer_number(d, 'A', 1, UINT32_MAX);
        auto line = stx::answer_field(d, 'B');
        auto c = stx::answer_number(d, 'C', 0, 1), e = stx::answer_number(d, 'E', 0, 1);
        auto d_flag = stx::answer_number(d, 'D', 0, 1);
        if (!number || !line || !c || !d_flag || !e) return record(d, err::kBadAnswer);
        append_line(text, line->text, i == 1);
    }
}

// Status page 6: bit 0x08 says the device holds no daily report. Nothing when the device
// refuses the page.
std::optional<bool> stx_no_reports(Driver& d) {
    // A failure other than a refusal of field R returns nothing with its error left recorded,
    // which the caller checks.
    auto mask = device::read_status_page(d, 6);
    if (!mask) {
        if (device_said(d, kRefusedField, "R")) clear_error(d);
        return std::nullopt;
    }
    return (*mask & 0x08) != 0;
}

uint32_t stx_daily_reports(Driver& d) {
    // A failed exchange gives 0 with its error left recorded.
    if (!stx::exchange(d, "RNR")) return 0;
    auto next = stx::answer_number(d, 'A', 0, UINT32_MAX);
    if (!next) {
        record(d, err::kBadAnswer);
        return 0;
    }
    // Field A is the number the next report would take, so the count is one less: 5 gives 4, and 0
    // stays 0 instead of wrapping.
    return *next == 0 ? 0 : *next - 1;
}

std::string stx_remaining(Driver& d) {
    if (!stx::exchange(d, "SQR", {make_field("7", 'A')})) {
        if (device_said(d, kUnknownRequest, "SQR")) clear_error(d);
        return "?";
    }
    // Field A must echo the 7 that was asked for; any other value makes the whole answer bad.
    auto what = stx::answer_number(d, 'A', 7, 7);
    auto left = stx::answer_number(d, 'B', 0, UINT32_MAX);
    if (!what || !left) {
        record(d, err::kBadAnswer);
        return "?";
    }
    return std::to_string(*left);
}

void read_stx_status(Driver& d, DeviceStatus& status) {
    stx_header_lines(d, status.header_lines);
    if (failed(d)) return;
    // Nothing here means the page was refused; the count is then still read, and only a definite
    // true skips it, leaving daily_reports at 0.
    std::optional<bool> no_reports = stx_no_reports(d);
    if (failed(d)) return;
    if (no_reports != true) status.daily_reports = stx_daily_reports(d);
    if (failed(d)) return;
    status.remaining_reports = stx_remaining(d);
}

// ---- classic commands (classic and text access) ----

struct HeaderShape {
    uint8_t width;
    uint8_t lines;
};

HeaderShape default_header_shape(uint32_t type) {
    // The first list holding the type decides, as width then line count; {0, 0} reads no lines,
    // and a type in no list gets 40 by 4.
    if (one_of(type, {28, 31, 103, 104})) return {40, 4};
    if (one_of(type, {121, 122, 126, 140, 141, 142, 166, 167, 168})) return {40, 6};
    if (one_of(type, {22, 23, 29, 32, 35, 38, 100, 101, 134, 135, 137, 138})) return {40, 4};
    if (one_of(type, {43, 102, 136})) return {18, 6};
    if (one_of(type, {107, 132, 133})) return {18, 5};
    if (one_of(type, {116, 117, 118, 127, 151, 152, 153, 156, 157})) return {24, 6};
    if (one_of(type, {36, 37, 61, 39, 57, 109, 110, 119, 120, 146})) return {0, 0};
    if (one_of(type, {128, 129, 130, 131})) return {42, 7};
    if (one_of(type, {124, 125})) return {40, 6};
    if (one_of(type, {147, 163, 169, 170, 257})) return {42, 6};
    return {40, 4};
}

// Width and count from information block 0 where the device has them, else by its type.
std::optional<HeaderShape> header_shape(Driver& d, uint32_t type) {
    HeaderShape shape = default_header_shape(type);
    // A failed read ends with nothing and the error recorded; a read that succeeds with no value
    // keeps that field's default.
    auto lines = device::read_info_byte(d, 0, 23);
    if (failed(d)) return std::nullopt;
    auto width = device::read_info_byte(d, 0, 21);
    if (failed(d)) return std::nullopt;
    if (lines) shape.lines = *lines;
    if (width) shape.width = *width;
    // Text access always gets width 40, whatever block 0 or the type table gave.
    if (device::types::is_text_access_type(type)) shape.width = 40;
    return shape;
}

// Reply positions 3 to width + 2, as far as the reply of 42 positions goes, padded with blanks.
std::string header_line_text(const Driver& d, uint8_t width) {
    constexpr unsigned kLastPosition = 42;
    std::string line;
    // Width 40 copies positions 3 to 42; width 42 also stops at 42, giving 40 characters and two
    // padding blanks; width 0 gives an empty line.
    for (unsigned k = 3; k < 3u + width && k <= kLastPosition; ++k)
        line += static_cast<char>(d.link.reply[k]);
    line.resize(width, ' ');
    return line;
}

void classic_header_lines(Driver& d, uint32_t type, std::string& text) {
    auto shape = header_shape(d, type);
    if (!shape) return;
    const uint8_t code = one_of(type, {5, 18, 45, 106, 125, 130}) ? 158 : 157;
    for (unsigned i = 1; i <= shape->lines; ++i) {
        // The line number goes in request byte 1; the reply of 42 positions is read from position
        // 3 by header_line_text.
        d.link.request[1] = static_cast<uint8_t>(i);
        link::classic_command(d, code, 1, 1, 42);
        // A refused line still takes its place as question marks of the header width, so later
        // lines keep their positions; any other error ends the loop.
        if (d.error.number == err::kNakAnswer) {
            clear_error(d);
            append_line(text, std::string(shape->width, '?'), i == 1);
            continue;
        }
        if (failed(d)) return;
        append_line(text, header_line_text(d, shape->width), i == 1);
    }
}

// Status byte of command 91: bit 0x08 clear says the device holds no daily report. Nothing
// when the device refuses the command.
std::optional<bool> classic_no_reports(Driver& d) {
    link::classic_command(d, 91, 2, 0, 0);
    if (d.error.number == err::kNakAnswer) {
        clear_error(d);
        return std::nullopt;
    }
    if (failed(d)) return std::nullopt;
    // Reply byte 2 with bit 0x08 clear means no reports, so 0x00 gives true and 0x08 gives false.
    return (d.link.reply[2] & 0x08) == 0;
}

uint32_t classic_daily_reports(Driver& d, uint32_t type) {
    bool counted =
        one_of(type, {1,   2,   5,   7,   8,   9,   13,  14,  17,  18,  34,  44,  45, 105,
                      106, 113, 124, 125, 128, 129, 130, 144, 149, 150, 159, 160, 261});
    link::classic_command(d, counted ? 217 : 202, 3, 0, 0);
    if (failed(d)) return 0;
    // Reply bytes 2 and 3 hold the value low byte first: 0x05 then 0x01 give 261.
    uint32_t value = d.link.reply[2] + 256u * d.link.reply[3];
    // For types outside the list the value is one above the count, so 261 gives 260, while 0 stays
    // 0.
    return counted || value == 0 ? value : value - 1;
}

std::string classic_remaining(Driver& d, uint32_t type, uint32_t reports) {
    if (!device::types::is_text_access_type(type)) return "?";
    static constexpr char kName[] = "daily.records.limit";
    auto& request = d.link.request;
    // Request positions 2 to 41 carry the parameter name, padded with blanks to 40 characters.
    request[1] = 2;
    std::fill(request.begin() + 2, request.begin() + 42, ' ');
    std::memcpy(request.data() + 2, kName, sizeof kName - 1);
    link::classic_command(d, 207, 1, 41, 41);
    uint32_t limit = kDefaultReportLimit;
    if (d.error.number == err::kNakAnswer || d.error.number == err::kParameterRange) {
        clear_error(d);
    } else if (failed(d)) {
        return "?";
    } else {
        // Reply positions 2 to 41 hold the limit as text; text that is not a number records a bad
        // answer.
        std::string text(d.link.reply.begin() + 2, d.link.reply.begin() + 42);
        if (!validate::long_number(text, limit)) {
            record(d, err::kBadAnswer);
            return "?";
        }
    }
    // Signed so that more reports than the limit show as negative: 2100 minus 2150 gives -50.
    return std::to_string(static_cast<long long>(limit) - reports);
}

void read_classic_status(Driver& d, DeviceStatus& status) {
    auto type = device::device_type_code(d);
    if (!type) return;
    classic_header_lines(d, *type, status.header_lines);
    if (failed(d)) return;
    std::optional<bool> no_reports = classic_no_reports(d);
    if (failed(d)) return;
    if (no_reports != true) status.daily_reports = classic_daily_reports(d, *type);
    if (failed(d)) return;
    status.remaining_reports = classic_remaining(d, *type, status.daily_reports);
}

}  // namespace

bool read_device_status(Driver& d, bool stx, DeviceStatus& status) {
    // An error already recorded makes this return false at once, reading nothing and leaving
    // status as it was.
    if (failed(d)) return false;
    if (stx)
        read_stx_status(d, status);
    else
        read_classic_status(d, status);
    return !failed(d);
}

}  // namespace tx::backup
