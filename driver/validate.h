// SPDX-License-Identifier: MIT
#pragma once
// Field validators: texts of the command files to numbers. Pure functions; the exported C
// validators are a skin over these. Blanks are spaces only; surrounding blanks are accepted
// unless stated.
//
// On failure the six-byte forms leave 6 zero bytes, long_number 0 and eight_byte 8 zero bytes;
// every other validator leaves its value untouched.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tx::validate {

using SixBytes = std::array<uint8_t, 6>;
using EightBytes = std::array<uint8_t, 8>;

// Digits only; a value of 2^48 or more is refused.
bool six_byte_decimal(std::string_view text, SixBytes& value);
// 1 to 12 hexadecimal digits with one marker: "$", "H" or "X" in front, "H" at the end, or
// "0X" in front (any case). Unmarked digits are refused, also with surrounding blanks.
bool six_byte_hex(std::string_view text, SixBytes& value);
// 1 to 6 characters between single quotes, the first character in the first byte.
bool six_byte_quoted(std::string_view text, SixBytes& value);
bool six_byte(std::string_view text, SixBytes& value);  // decimal, hexadecimal, quoted
bool long_number(std::string_view text, uint32_t& value);
bool in_range(std::string_view text, uint32_t minimum, uint32_t maximum, uint32_t& value);
bool word(std::string_view text, uint32_t& value);
bool byte_number(std::string_view text, uint8_t& value);
// Unmarked hexadecimal digits, read as "0x" + text: blanks may follow them, not lead them.
bool hex_byte(std::string_view text, uint8_t& value);
bool boolean(std::string_view text, uint8_t& value);  // 0, 1, Y, T, N
// Decimal digits with spaces anywhere; at least one digit; the value must fit in 64 bits.
bool eight_byte(std::string_view text, EightBytes& value);
// Trims `text` in place. Refuses more than 255 digits after the separator.
bool decimal_fraction(std::string& text, uint32_t& value, uint8_t& decimals, bool strip);
bool parity_name(std::string_view text, uint8_t& parity);
bool digit(char c, uint8_t& value);  // value 0 when false
bool decimal_point(char c);

// A caller's zero-terminated text that must end within one text buffer of 4096 bytes; false
// for a null pointer or a text whose zero lies beyond the buffer.
bool c_text(const char* text, std::string_view& out);

}  // namespace tx::validate
