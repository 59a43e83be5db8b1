// SPDX-License-Identifier: MIT
#pragma once
// What the result code of a valid answer means for the Driver: the error number, and the
// extended value and detail text that go with it.

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::stx {

struct AnswerResult {
    uint8_t error = 23;
    uint32_t extended = 0;
    std::string detail;
};

// Data fields 2, 3, ... with their tags, joined without separators up to the first empty one.
std::string device_detail(std::string_view data_section);

// The error number for a non-zero result code. Code 12 tells which field of the request the
// device refused, so it depends on the mnemonic's first letter and the detail's first byte.
uint8_t device_error(uint32_t result_code, char mnemonic_first, std::string_view detail);

// The outcome of an answer's data section for a request whose mnemonic begins with
// `mnemonic_first`: 0 for result code 0 or empty, 23 for a result code that is no number,
// else device_error(); extended value and detail only with 236.
AnswerResult judge_answer(std::string_view data_section, char mnemonic_first);

}  // namespace tx::stx
