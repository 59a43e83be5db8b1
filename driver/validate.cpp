// SPDX-License-Identifier: MIT
#include "driver/validate.h"

#include <cstring>

#include "platform/ascii.h"
#include "tavrinex/tavrinex.h"

namespace tx::validate {

namespace {

using platform::ascii_upper;
using platform::hex_digit;

// 2^48 is the first value that no longer fits in six bytes.
constexpr uint64_t kSixByteLimit = uint64_t{1} << 48;

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Little-endian: byte 0 gets the lowest eight bits, so 0x0102 gives {02, 01, 0, ...}. Bits above N
// bytes are dropped.
template <size_t N>
void store(uint64_t v, std::array<uint8_t, N>& out) {
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The digits that follow or precede the one marker of a hexadecimal text; empty without one.
std::string_view hex_digits(std::string_view t) {
    if (t.empty()) return {};
    char first = ascii_upper(t.front());
    if (first == '$' || first == 'H' || first == 'X') return t.substr(1);
    if (ascii_upper(t.back()) == 'H') return t.substr(0, t.size() - 1);
    // 0X is tested last, so "0x1H" first loses its trailing H and keeps "0x1", which then fails on
    // the x.
    if (t.size() >= 2 && t[0] == '0' && ascii_upper(t[1]) == 'X') return t.substr(2);
    return {};
}

}  // namespace

bool six_byte_decimal(std::string_view text, SixBytes& value) {
    value.fill(0);
    std::string_view t = trim_blanks(text);
    if (t.empty() || !all_digits(t)) return false;
    uint64_t v = 0;
    for (char c : t) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // The check runs at each digit, so v stays below 2^48 before the next multiply and v * 10
        // + 9 cannot overflow 64 bits. "281474976710656" (2^48) is refused at its last digit.
        if (v >= kSixByteLimit) return false;
    }
    store(v, value);
    return true;
}

bool six_byte_hex(std::string_view text, SixBytes& value) {
    value.fill(0);
    std::string_view digits = hex_digits(trim_blanks(text));
    if (digits.empty() || digits.size() > 12) return false;
    SixBytes out{};
    for (size_t i = 0; i < digits.size(); ++i) {
        // Digits are taken from the right: digit i goes into byte i / 2, in the low nibble for
        // even i. "$1A2" gives 0xA2 in byte 0 and 0x01 in byte 1.
        int nibble = hex_digit(digits[digits.size() - 1 - i]);
        if (nibble < 0) return false;
        out[i / 2] |= static_cast<uint8_t>(nibble << (4 * (i % 2)));
    }
    // The bytes are built in a local, so a bad digit found late leaves the value all zero rather
    // than half filled.
    value = out;
    return true;
}

bool six_byte_quoted(std::string_view text, SixBytes& value) {
    value.fill(0);
    std::string_view t = trim_blanks(text);
    // 3 to 8 characters with the quotes means 1 to 6 inside; "''" is refused. Bytes past the text
    // stay zero.
    if (t.size() < 3 || t.size() > 8 || t.front() != '\'' || t.back() != '\'') return false;
    std::string_view inside = t.substr(1, t.size() - 2);
    for (size_t i = 0; i < inside.size(); ++i)
        value[i] = static_cast<uint8_t>(inside[i]);
    return true;
}

// Decimal takes digits only, hexadecimal needs a marker and quoted needs quotes, so a text matches
// at most one form. Each failed try zeroes the value again.
bool six_byte(std::string_view text, SixBytes& value) {
    return six_byte_decimal(text, value) || six_byte_hex(text, value) ||
           six_byte_quoted(text, value);
}

bool long_number(std::string_view text, uint32_t& value) {
    value = 0;
    SixBytes v;
    // Bytes 4 and 5 must be zero, so the value fits 32 bits. A quoted text of up to four
    // characters also gives a number, with its first character lowest.
    if (!six_byte(text, v) || v[4] != 0 || v[5] != 0) return false;
    // v[3] is widened to unsigned first, since shifting the promoted int left by 24 could pass
    // INT_MAX.
    value = static_cast<uint32_t>(v[0] | v[1] << 8 | v[2] << 16 | uint32_t{v[3]} << 24);
    return true;
}

bool in_range(std::string_view text, uint32_t minimum, uint32_t maximum, uint32_t& value) {
    uint32_t v;
    if (!long_number(text, v) || v < minimum || v > maximum) return false;
    value = v;
    return true;
}

bool word(std::string_view text, uint32_t& value) {
    return in_range(text, 0, 0xFFFF, value);
}

bool byte_number(std::string_view text, uint8_t& value) {
    uint32_t v;
    if (!in_range(text, 0, 0xFF, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool hex_byte(std::string_view text, uint8_t& value) {
    // Validated as "0x" + text: a blank in front splits the marker from the digits.
    std::string marked = "0x";
    marked += text;
    SixBytes v;
    if (!six_byte_hex(marked, v)) return false;
    // Bytes 1 to 5 being zero means at most 0xFF: "1F" gives 31, and "100" is refused.
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] != 0) return false;
    value = v[0];
    return true;
}

bool boolean(std::string_view text, uint8_t& value) {
    uint32_t v;
    // Any long_number form counts, so "$1" is true as well. The letters are tried only after every
    // number form has failed.
    if (long_number(text, v)) {
        if (v > 1) return false;
        value = static_cast<uint8_t>(v);
        return true;
    }
    std::string_view t = trim_blanks(text);
    if (t.size() != 1) return false;
    char c = ascii_upper(t[0]);
    if (c == 'Y' || c == 'T') {
        value = 1;
        return true;
    }
    if (c == 'N') {
        value = 0;
        return true;
    }
    return false;
}

bool eight_byte(std::string_view text, EightBytes& value) {
    value.fill(0);
    uint64_t v = 0;
    bool any = false;
    for (char c : text) {
        // Blanks are skipped anywhere, so "1 000" reads as 1000. The overflow builtins refuse any
        // value past 2^64 - 1, such as twenty nines.
        if (c == ' ') continue;
        if (!is_digit(c)) return false;
        if (__builtin_mul_overflow(v, 10, &v) ||
            __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v))
            return false;
        any = true;
    }
    if (!any) return false;
    store(v, value);
    return true;
}

bool decimal_fraction(std::string& text, uint32_t& value, uint8_t& decimals, bool strip) {
    text = std::string(trim_blanks(text));
    // After trimming, both ends must be digits, so ".5" and "5." are refused; at most one '.' or
    // ',' may sit between them.
    if (text.empty() || !is_digit(text.front()) || !is_digit(text.back())) return false;
    size_t separator = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_digit(text[i])) continue;
        if (!decimal_point(text[i]) || separator != std::string::npos) return false;
        separator = i;
    }
    std::string digits = text;
    size_t after = 0;
    if (separator != std::string::npos) {
        digits.erase(separator, 1);
        after = text.size() - separator - 1;
    }
    // Stripping drops only zeros after the separator. "12.500" gives digits "125" with 1 decimal;
    // without stripping it gives 12500 with 3.
    if (strip) {
        while (after > 0 && digits.back() == '0') {
            digits.pop_back();
            --after;
        }
    }
    uint32_t v;
    // The digits without the separator go through long_number, so the whole number, with its scale
    // ignored, must fit 32 bits. The 255 bound keeps the count within uint8_t.
    if (after > 255 || !long_number(digits, v)) return false;
    value = v;
    decimals = static_cast<uint8_t>(after);
    return true;
}

bool parity_name(std::string_view text, uint8_t& parity) {
    struct Name {
        const char* name;
        uint8_t code;
    };
    static constexpr Name kNames[] = {{"NONE", 0},  {"ODD", 1}, {"EVEN", 2}, {"MARK", 3},
                                      {"SPACE", 4}, {"N", 0},   {"O", 1},    {"E", 2},
                                      {"M", 3},     {"S", 4}};
    // The text is uppercased whole and not trimmed, so only an exact name or initial, in any case,
    // matches.
    std::string t(text);
    for (char& c : t)
        c = ascii_upper(c);
    for (const Name& n : kNames) {
        if (t == n.name) {
            parity = n.code;
            return true;
        }
    }
    return false;
}

bool digit(char c, uint8_t& value) {
    value = is_digit(c) ? static_cast<uint8_t>(c - '0') : 0;
    return is_digit(c);
}

bool decimal_point(char c) {
    return c == '.' || c == ',';
}

bool c_text(const char* text, std::string_view& out) {
    if (text == nullptr) return false;
    // strnlen stops at the buffer size, so nothing past 4096 bytes is read; a length equal to the
    // size means there is no zero inside.
    size_t n = strnlen(text, TAVRINEX_TEXT_BUFFER);
    if (n >= TAVRINEX_TEXT_BUFFER) return false;
    out = std::string_view(text, n);
    return true;
}

}  // namespace tx::validate
