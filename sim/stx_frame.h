// SPDX-License-Identifier: MIT
#pragma once
// MirloSTX frames from the device's side: STX, header fields split by GS, FS, the data
// section, four hexadecimal check digits (CRC-16/ARC of header, FS and data), ETX.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tx::sim::stx {

constexpr char STX = 0x02, ETX = 0x03, FS = 0x1C, GS = 0x1D, RS = 0x1E;
constexpr size_t kMaxRequest = 4096;  // STX to ETX inclusive
constexpr size_t kMaxAnswer = 1024;

struct Request {
    uint32_t command_id = 1;
    std::string mnemonic;
    std::vector<std::pair<char, std::string>> fields;  // tag and value, in order
};

enum class FrameError { none, too_short, too_long, bad_digits, bad_crc, no_fs, bad_command_id };

// Reads the bytes between STX and ETX. On an error the command id is still filled in when
// it could be read, so that the device can answer the right request.
FrameError parse_request(std::string_view body, Request& request);

struct AnswerHeader {
    uint32_t command_id = 1;
    std::string receiver_status;  // "" or "SA" for a good frame
    std::string direction;
    std::string sender;
};

// The whole answer frame. wrong_crc spoils the check digits.
std::string answer_frame(const AnswerHeader& header, std::string_view data, bool wrong_crc = false);

// The data section of an answer: result code and tagged fields joined by GS.
std::string answer_data(unsigned result, const std::vector<std::pair<char, std::string>>& fields);

}  // namespace tx::sim::stx
