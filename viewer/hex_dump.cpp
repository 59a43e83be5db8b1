// SPDX-License-Identifier: MIT
#include "viewer/hex_dump.h"

namespace tx::viewer {

namespace {

int offset_digits(uint64_t file_size) {
    int digits = 8;
    // Eight digits unless the size needs more: a 4 GiB file has bit 32 set, so nine; at most 16,
    // which any uint64_t fits.
    while (digits < 16 && (file_size >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

// Offset, two blanks, 16 cells of two digits and a blank with one more blank after the
// eighth, a blank, the 16 characters between bars and a line feed (a full line).
qsizetype line_length(int digits) {
    // With eight digits a full line is 79 characters.
    return digits + 2 + 3 * 16 + 1 + 1 + 1 + 16 + 1 + 1;
}

qsizetype cell_column(int digits, size_t column) {
    // Columns 8 to 15 sit one further right for the middle blank: with eight digits column 8
    // starts at 35.
    return digits + 2 + 3 * static_cast<qsizetype>(column) + (column >= 8 ? 1 : 0);
}

}  // namespace

QString hex_dump(std::string_view bytes, uint64_t first_offset, uint64_t file_size) {
    static const char kDigits[] = "0123456789ABCDEF";
    const int digits = offset_digits(file_size);
    QString text;
    text.reserve(static_cast<qsizetype>((bytes.size() + 15) / 16) * line_length(digits));
    for (size_t start = 0; start < bytes.size(); start += kHexBytesPerLine) {
        uint64_t offset = first_offset + start;
        for (int d = digits - 1; d >= 0; --d)
            text += QChar(kDigits[(offset >> (4 * d)) & 0xF]);
        text += u"  ";
        QString shown;
        for (size_t column = 0; column < kHexBytesPerLine; ++column) {
            if (column == 8) text += u' ';
            // Missing cells of a short last line are blanks, so its character column lines up with
            // the others.
            if (start + column >= bytes.size()) {
                text += u"   ";
                continue;
            }
            auto b = static_cast<unsigned char>(bytes[start + column]);
            text += QChar(kDigits[b >> 4]);
            text += QChar(kDigits[b & 0xF]);
            text += u' ';
            shown += b >= 0x20 && b < 0x7F ? QChar(b) : QChar(u'.');
        }
        text += QStringLiteral(" |") + shown + QStringLiteral("|\n");
    }
    return text;
}

qsizetype hex_dump_position(size_t index, uint64_t file_size) {
    const int digits = offset_digits(file_size);
    // Counting every earlier line as full is right because only the last line can be shorter.
    return static_cast<qsizetype>(index / kHexBytesPerLine) * line_length(digits) +
           cell_column(digits, index % kHexBytesPerLine);
}

}  // namespace tx::viewer
