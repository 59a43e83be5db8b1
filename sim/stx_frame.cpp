// SPDX-License-Identifier: MIT
#include "sim/stx_frame.h"

#include <cstdio>

#include "sim/crc.h"

namespace tx::sim::stx {

namespace {

// Takes the characters as unsigned bytes, so a character above 0x7F counts by its byte value and
// not as a negative char.
uint16_t crc_of(std::string_view text) {
    return crc16_arc({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Returns the value of one hexadecimal digit in either case, and -1 for anything else;
// parse_request turns -1 into bad_digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An unsigned decimal number, blanks around it allowed; empty means 1.
bool read_id(std::string_view text, uint32_t& id) {
    // Only spaces are trimmed, not tabs, so a header of blanks alone counts as empty and yields id
    // 1.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) {
        id = 1;
        return true;
    }
    // The value is built in 64 bits and checked after every digit, so "4294967296" is refused
    // instead of wrapping to 0; leading zeros are accepted.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    id = static_cast<uint32_t>(value);
    return true;
}

// Splits at GS. The first piece is the mnemonic, even when it is empty. Each later piece gives its
// first character as the tag and the rest as the value, and empty pieces from two GS in a row or a
// trailing GS are skipped. For example, "YSR" GS "R2" gives mnemonic YSR and field ('R', "2").
void read_data(std::string_view data, Request& request) {
    bool first = true;
    while (true) {
        size_t cut = data.find(GS);
        std::string_view piece = data.substr(0, cut);
        if (first) {
            request.mnemonic = std::string(piece);
            first = false;
        } else if (!piece.empty()) {
            request.fields.emplace_back(piece[0], std::string(piece.substr(1)));
        }
        if (cut == std::string_view::npos) return;
        data.remove_prefix(cut + 1);
    }
}

}  // namespace

// The command id is read before any other check, so a frame that later fails on length, digits or
// CRC still reports which request it was. Only the header text before the first GS is taken as the
// id.
FrameError parse_request(std::string_view body, Request& request) {
    request = Request{};
    size_t fs = body.find(FS);
    if (fs != std::string_view::npos) {
        std::string_view header = body.substr(0, fs);
        if (!read_id(header.substr(0, header.find(GS)), request.command_id)) {
            return FrameError::bad_command_id;
        }
    }
    // At least one byte must come before the four check digits; with exactly five bytes, that one
    // byte must be FS for the frame to pass.
    if (body.size() < 5) return FrameError::too_short;
    std::string_view digits = body.substr(body.size() - 4);
    unsigned sent = 0;
    for (char c : digits) {
        int d = hex_digit(c);
        if (d < 0) return FrameError::bad_digits;
        sent = sent * 16 + static_cast<unsigned>(d);
    }
    std::string_view covered = body.substr(0, body.size() - 4);
    if (crc_of(covered) != sent) return FrameError::bad_crc;
    // The FS check comes after the CRC check, so a frame without any separator reports bad_digits
    // or bad_crc rather than no_fs when those fail too.
    if (fs == std::string_view::npos || fs >= covered.size()) return FrameError::no_fs;
    read_data(covered.substr(fs + 1), request);
    return FrameError::none;
}

// The header cut ends after the last non-empty field, and a command id of 1 is written as nothing.
// For example, id 1 with status "SA" and no direction or sender gives just "SA" before FS.
std::string answer_frame(const AnswerHeader& h, std::string_view data, bool wrong_crc) {
    // Fields by position; trailing empty ones are left out.
    std::string fields[] = {h.command_id == 1 ? "" : std::to_string(h.command_id),
                            h.receiver_status,
                            "",
                            "",
                            "",
                            h.direction,
                            h.sender};
    size_t used = 0;
    for (size_t i = 0; i < 7; ++i) {
        if (!fields[i].empty()) used = i + 1;
    }
    std::string covered;
    for (size_t i = 0; i < used; ++i) {
        if (i > 0) covered += GS;
        covered += fields[i];
    }
    covered += FS;
    covered += data;
    // "%.4X" pads to exactly four uppercase digits, since a 16-bit value never exceeds FFFF. XOR
    // with 0x0101 flips one bit in each CRC byte, which changes the second and fourth digits.
    char digits[8];
    snprintf(digits, sizeof digits, "%.4X",
             static_cast<unsigned>(crc_of(covered) ^ (wrong_crc ? 0x0101 : 0)));
    return std::string(1, STX) + covered + digits + ETX;
}

// Writes the result in decimal first, then GS, tag and value for each field; result 0 with no
// fields is just "0".
std::string answer_data(unsigned result, const std::vector<std::pair<char, std::string>>& fields) {
    std::string data = std::to_string(result);
    for (const auto& [tag, value] : fields) {
        data += GS;
        data += tag;
        data += value;
    }
    return data;
}

}  // namespace tx::sim::stx
