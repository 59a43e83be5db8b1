// SPDX-License-Identifier: MIT
#pragma once
// Process-wide state of the MirloSTX exchange, and the plain records of a frame that it holds:
// tx::Driver owns it, the MirloSTX code builds and reads the frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tx::stx {

// Header positions, in frame order.
enum Header : size_t {
    kCommandId,
    kReceiverStatus,
    kFrameNo,
    kMaxFrameNo,
    kDataTransformation,
    kDirection,
    kSender,
    kHeaderFields
};

struct Field {
    uint8_t tag = 0;  // 0: no tag (a mnemonic, a result code, a header field)
    std::string text;
    uint32_t number = 0;
    bool is_number = false;  // `number` holds the text read as a number
    bool present = false;    // made on purpose, so it is sent even when its text is empty
};

struct Frame {
    std::array<Field, kHeaderFields> header;
    Field data;  // the whole data section
    std::array<char, 4> check_digits{};
    uint16_t check_value = 0;
};

struct StxState {
    uint32_t command_id = 0;  // never reset while the process lives
    // The one request and the one answer of the exchange under way; a command reads the
    // answer's fields before it starts the next exchange.
    Frame request;
    Frame answer;
    // How long answers run, so that a serial line can be left to deliver most of the next one
    // before the reader looks: the longest answer to requests of each mnemonic so far, and
    // a bound the caller sets for the next answer alone (0: none), where it knows better (the
    // last block of a file is shorter than the ones before it).
    std::vector<std::pair<std::string, size_t>> typical_lengths;
    size_t next_answer_at_least = 0;
    size_t last_frame_length = 0;  // STX to ETX, of the frame received last
};

}  // namespace tx::stx
