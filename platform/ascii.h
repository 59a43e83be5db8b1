// SPDX-License-Identifier: MIT
#pragma once
// Small pure helpers over ASCII text, for every layer: the Driver's names, keys and hexadecimal
// fields are ASCII whatever the locale, so none of these consults it. Header-only: the pure
// byte-format code uses them without linking anything.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace tx::platform {

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

// The value of one hexadecimal digit: 0 to 15, or -1 for any other character.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

template <typename T>
constexpr bool one_of(T value, std::initializer_list<std::type_identity_t<T>> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace tx::platform
