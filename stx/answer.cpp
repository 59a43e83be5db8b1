// SPDX-License-Identifier: MIT
#include "stx/answer.h"

#include <array>

#include "driver/error_numbers.h"
#include "stx/frame.h"

namespace tx::stx {

namespace {

// One row of the fixed table: a device result code and the error number it maps to.
struct CodeRow {
    uint32_t code;
    uint8_t error;
};

// Result codes outside 1 to 13 whose error number is fixed; device_error() consults it only after
// those ranges, and any code not listed becomes err::kStxData.
constexpr std::array<CodeRow, 10> kFixedCodes = {{
    {101, 202},
    {204, 101},
    {229, 73},
    {230, 69},
    {400, 204},
    {503, 71},
    {504, 70},
    {505, 70},
    {507, 72},
    {709, 74},
}};

// Pairs the first letter of a request's mnemonic with the tag of the field the device refused.
struct RefusedField {
    char mnemonic;
    char tag;
    uint8_t error;
};

// Result code 12: the request's field with this tag was refused.
constexpr std::array<RefusedField, 8> kRefusedFields = {{
    {'A', 'D', 110},
    {'A', 'A', 105},
    {'A', 'F', 111},
    {'C', 'A', 203},
    {'S', 'B', 105},
    {'Y', 'I', 110},
    {'Y', 'M', 115},
    {'Y', 'G', 111},
}};

// For example, mnemonic 'A' with detail "D…" gives 110; an empty detail means the device named no
// field, so the answer itself is bad.
uint8_t refused_field_error(char mnemonic_first, std::string_view detail) {
    if (detail.empty()) return err::kBadAnswer;
    for (const auto& row : kRefusedFields)
        if (row.mnemonic == mnemonic_first && row.tag == detail[0]) return row.error;
    return err::kStxData;
}

}  // namespace

std::string device_detail(std::string_view data_section) {
    std::string detail;
    // Piece 0 is the result code, so the detail starts at piece 1; pieces after the first empty
    // one are dropped.
    for (size_t n = 1;; ++n) {
        std::string_view p = piece(data_section, kGs, n);
        if (p.empty()) break;
        detail += p;
    }
    return detail;
}

uint8_t device_error(uint32_t result_code, char mnemonic_first, std::string_view detail) {
    if (result_code == 1) return err::kStxData;
    if ((result_code >= 2 && result_code <= 11) || result_code == 13)
        return detail.empty() ? err::kBadAnswer : err::kStxData;
    if (result_code == 12) return refused_field_error(mnemonic_first, detail);
    for (const auto& row : kFixedCodes)
        if (row.code == result_code) return row.error;
    return err::kStxData;
}

AnswerResult judge_answer(std::string_view data_section, char mnemonic_first) {
    AnswerResult r;
    uint32_t code = 0;
    NumberRead read = read_number(piece(data_section, kGs, 0), code);
    // r.error keeps its default 23 when the result code is not a number.
    if (read == NumberRead::bad) return r;
    if (read == NumberRead::empty || code == 0) {
        r.error = 0;
        return r;
    }
    std::string detail = device_detail(data_section);
    r.error = device_error(code, mnemonic_first, detail);
    // Only a data-section error carries the code and detail on to the caller.
    if (r.error == err::kStxData) {
        r.extended = code;
        r.detail = std::move(detail);
    }
    return r;
}

}  // namespace tx::stx
