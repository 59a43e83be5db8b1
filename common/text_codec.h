// SPDX-License-Identifier: MIT
#pragma once
// Bytes of the card as letters: the devices write CP1250, a PC may have written UTF-8, and
// some files are not text at all. Names and contents pass through here on their way to the
// screen; the search folds letter case with the same tables.

#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace tx::common {

enum class Encoding { utf8, cp1250, binary };

// How many leading bytes of a file decide its encoding.
inline constexpr size_t kSampleSize = 64 * 1024;

// Valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF). With `truncated`
// the text may end inside a sequence, as a sample cut from a longer file does.
bool is_valid_utf8(std::string_view bytes, bool truncated = false);

// Binary when the sample holds a zero byte or too many other control or unassigned bytes;
// otherwise UTF-8 when the sample is valid UTF-8 and CP1250 when it is not.
Encoding detect_encoding(std::string_view sample, bool whole_file);

QString decode_cp1250(std::string_view bytes);

// Unicode to CP1250; nullopt when some character has no CP1250 byte.
std::optional<std::string> encode_cp1250(QStringView text);

// Text for a text view: CR LF and a lone CR end a line, a leading UTF-8 byte-order mark is
// dropped, control bytes other than tab and line feed show as their control pictures, and
// bytes that are not valid UTF-8 show as U+FFFD. A binary encoding decodes as CP1250.
QString decode_text(std::string_view bytes, Encoding encoding);

// A file or folder name of any bytes, on one line: UTF-8 when valid, else CP1250; control
// bytes show as \xNN.
QString decode_name(std::string_view bytes);

inline bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Lower-cases the letters in place without changing the length in bytes, so that offsets in
// the folded text are offsets in the file. Binary folds as CP1250.
void fold_case(std::string& bytes, Encoding encoding);

}  // namespace tx::common
