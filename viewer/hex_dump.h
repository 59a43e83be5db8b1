// SPDX-License-Identifier: MIT
#pragma once
// Files that are not text, shown as sixteen bytes a line:
// "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|"

#include <QString>
#include <cstdint>
#include <string_view>

namespace tx::viewer {

inline constexpr size_t kHexBytesPerLine = 16;

// `first_offset` is the file offset of bytes[0] and should be a multiple of 16; offsets have
// eight hexadecimal digits, more for files beyond 4 GiB (`file_size` decides the width).
QString hex_dump(std::string_view bytes, uint64_t first_offset, uint64_t file_size);

// Where the byte at `index` of the dumped bytes starts in the dump's text, and the length of
// its two digits, so that a search hit can be marked.
qsizetype hex_dump_position(size_t index, uint64_t file_size);

}  // namespace tx::viewer
