// SPDX-License-Identifier: MIT
#pragma once
// Error numbers: the table of texts, the one recording operation, and the conversion of
// Polish letters between the code pages the Driver meets.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/error_numbers.h"

namespace tx {

// The CP1250 text of a table row; empty for a number without a row or with an empty one.
const char* error_table_text(uint32_t number);

// The CP1250 text that describes an extended value of error 234: the table's rows of device
// codes (6C01 to 6C0C, D401 to D40E) and the backup's value 000F. The backup's other values
// below 256 have none: they are not error numbers, whose rows would tell something else.
const char* extended_error_text(uint32_t value);

// Records an error number: a send or receive time-out becomes 49, 50 or 51 when the last
// serial operation saw an overrun, a parity or a framing error.
void record(Driver& d, uint8_t number);

inline bool failed(const Driver& d) {
    return d.error.number != 0;
}

// Error number, extended value and detail text back to "no error".
void clear_error(Driver& d);

// A text format used with exactly one text argument: the first "%s" takes it, "%%" gives
// "%", other conversions stay as written.
std::string format_one(std::string_view format, std::string_view argument);

enum class CodePage : uint8_t { cp852 = 0, cp1250 = 1, mazovia = 2, plain = 3 };

// Case modes: 0 unchanged, 1 lower, 2 upper, 3 first character lower, 4 first character upper.
// Returns false for a code page above 3 or a mode above 4 (the text is left alone).
bool convert_polish_letters(std::string& text, unsigned from, unsigned to, unsigned mode);

}  // namespace tx
