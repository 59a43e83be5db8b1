// SPDX-License-Identifier: MIT
#include "driver/error_text.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/validate.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace tx {

namespace {

// Reads KOMENT.TXT line by line and returns the second field of the first line whose first
// field satisfies `matches` (empty when it has none). nullopt when the file does not open.
std::optional<std::string> koment_lookup(Driver& d,
                                         const std::function<bool(const std::string&)>& matches) {
    // An empty configured path falls back to KOMENT.TXT, which is then opened by that bare name.
    std::string path = d.paths.koment.empty() ? "KOMENT.TXT" : d.paths.koment;
    int fd = platform::open_file(path, platform::OpenMode::read, platform::Share::none);
    if (fd < 0) return std::nullopt;
    std::string line, first, text;
    std::string found;
    for (;;) {
        RawLine r = read_raw_line(d, fd, line, /*counted=*/false);
        if (r == RawLine::end) break;
        // Lines that are not complete lines, or that have no first field, are skipped; only the
        // end of the file stops the scan.
        if (r != RawLine::line || !field_of(line, 1, first)) continue;
        if (matches(first)) {
            field_of(line, 2, found);
            break;
        }
    }
    // The file is closed on both ways out of the loop: a match, or the end of the file.
    platform::close_file(fd);
    return found;
}

std::string base_text(Driver& d) {
    uint8_t number = d.error.number;
    auto text = koment_lookup(d, [number](const std::string& first) {
        uint8_t value;
        // The first field must parse as a byte number equal to the error number, so "234" matches
        // error 234 and a first field that does not parse never matches.
        return validate::byte_number(first, value) && value == number;
    });
    // The built-in table is used only when KOMENT.TXT does not open.
    return text ? *text : std::string(error_table_text(number));
}

std::string hex4(uint32_t v) {
    char buf[16];
    // This gives at least four upper-case digits: 0x6C01 gives "6C01" and 0xF gives "000F". A full
    // 32-bit value needs 8 digits, which fit the buffer.
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

void add_extended_description(Driver& d, std::string& text) {
    std::string digits = hex4(d.error.extended);
    // A space is added only when there is text before it, so the result never starts with a space.
    if (!text.empty()) text += ' ';
    text += digits;
    auto koment = koment_lookup(d, [&digits](const std::string& first) {
        // The match ignores case, so "6c01" in the file matches "6C01".
        return platform::equal_ignoring_case(first, digits);
    });
    std::string format = koment ? *koment : std::string(extended_error_text(d.error.extended));
    // The description's first "%s" takes the detail text. An empty description leaves only the
    // four digits.
    if (!format.empty()) text += " (" + format_one(format, d.error.detail) + ")";
}

// "%s" filled, or the whole text replaced when it has no "%s".
std::string fill_or_replace(const std::string& text, const std::string& value) {
    // With value "ab", "Frame %s" gives "Frame ab" and "Frame" gives "ab".
    return text.find("%s") != std::string::npos ? format_one(text, value) : value;
}

}  // namespace

void compose_error_text(Driver& d, DeviceErrorText describe) {
    ErrorState& e = d.error;
    // Number 0 takes table row 0 directly: it skips KOMENT.TXT and cap_text.
    if (e.number == 0) {
        e.last_text = error_table_text(0);
        return;
    }
    std::string text = base_text(d);
    switch (e.number) {
        case err::kExtended:
            add_extended_description(d, text);
            break;
        case err::kStxFrame:
        case 241:
            text = fill_or_replace(text, e.detail);
            break;
        case err::kStxData:
            text = fill_or_replace(text, std::to_string(e.extended));
            // When no query is passed, the text stays as filled.
            if (describe) describe(d, text);
            break;
        case 237:
        case 242:
            text = fill_or_replace(text, std::to_string(e.extended));
            break;
        case err::kBadAnswer:
            if (!e.detail.empty())
                text = text.empty() ? "(" + e.detail + ")" : text + " (" + e.detail + ")";
            break;
        default:
            break;
    }
    cap_text(text);
    e.last_text = text;
}

}  // namespace tx
