// SPDX-License-Identifier: MIT
#pragma once
// The Driver's debug printer: "***DEBUG*" lines on the standard output and in debug.txt.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tx {

using DebugArg = std::variant<char, std::string, long>;

// Conversions: %c, %s, %d with an optional one- or two-digit zero-padded width, and %F, which
// appends its text to the debug file's name and prints nothing. `directory` is where debug.txt
// lies (the current folder when empty). A format with conversions adds two more line breaks to
// debug.txt; nothing is read from standard input.
void debug_print(std::string_view format, std::span<const DebugArg> args,
                 const std::string& directory = {});

}  // namespace tx
