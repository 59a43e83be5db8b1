#pragma once
// The value of one hexadecimal digit, for every reader of hexadecimal text (the validators,
// the MirloSTX check digits, STX access's file blocks). Header-only: the pure byte-format code
// uses it without linking the runtime.

namespace tx {

// 0 to 15, or -1 for any other character.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace tx
