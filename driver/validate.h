#pragma once
// Field validators: texts of the command files to numbers. Pure functions; the exported C
// validators are a skin over these. Blanks are spaces only; surrounding blanks are accepted
// unless stated.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tx::validate {

using SixBytes = std::array<uint8_t, 6>;
using EightBytes = std::array<uint8_t, 8>;

bool six_byte_decimal(std::string_view text, SixBytes& value);
bool six_byte_hex(std::string_view text, SixBytes& value);
bool six_byte_quoted(std::string_view text, SixBytes& value);
bool six_byte(std::string_view text, SixBytes& value);  // decimal, hexadecimal, quoted
bool long_number(std::string_view text, uint32_t& value);
bool in_range(std::string_view text, uint32_t minimum, uint32_t maximum, uint32_t& value);
bool word(std::string_view text, uint32_t& value);
bool byte_number(std::string_view text, uint8_t& value);
bool hex_byte(std::string_view text, uint8_t& value);
bool boolean(std::string_view text, uint8_t& value);
bool eight_byte(std::string_view text, EightBytes& value);
bool decimal_fraction(std::string& text, uint32_t& value, uint8_t& decimals, bool strip);
bool parity_name(std::string_view text, uint8_t& parity);

}  // namespace tx::validate
