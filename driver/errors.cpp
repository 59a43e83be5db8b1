// SPDX-License-Identifier: MIT
#include "driver/errors.h"

#include <array>
#include <cctype>
#include <cstring>

namespace tx {

void record(Driver& d, uint8_t number) {
    // Only the two time-outs are replaced. Overrun wins over parity, and parity wins over framing,
    // so a time-out with parity and framing both set records kParity.
    if (number == err::kSendTimeout || number == err::kReceiveTimeout) {
        const auto& f = d.link.line_errors;
        if (f.overrun)
            number = err::kOverrun;
        else if (f.parity)
            number = err::kParity;
        else if (f.framing)
            number = err::kFraming;
    }
    // The extended value and the detail text keep their old contents until clear_error.
    d.error.number = number;
}

void clear_error(Driver& d) {
    d.error.number = 0;
    d.error.extended = 0;
    d.error.detail.clear();
}

std::string format_one(std::string_view format, std::string_view argument) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' that is the last character is copied as it is.
        if (format[i] == '%' && i + 1 < format.size()) {
            char next = format[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Only the first "%s" is replaced, so "%s-%s" with "x" gives "x-%s".
            if (next == 's' && !used) {
                out += argument;
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

namespace {

using LetterRow = std::array<uint8_t, 18>;

// The Polish letters a c e l n o s z z A C E L N O S Z Z (with their diacritics) per code page.
constexpr std::array<LetterRow, 4> kPages = {{
    {0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE, 0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97,
     0x8D, 0xBD},
    {0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF, 0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C,
     0x8F, 0xAF},
    {0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7, 0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98,
     0xA0, 0xA1},
    {0x61, 0x63, 0x65, 0x6C, 0x6E, 0x6F, 0x73, 0x7A, 0x7A, 0x41, 0x43, 0x45, 0x4C, 0x4E, 0x4F, 0x53,
     0x5A, 0x5A},
}};

// Rows 0-3 as given, 4-7 with the lower-case half twice, 8-11 with the upper-case half twice.
LetterRow letter_row(unsigned row) {
    // row % 4 picks the code page, so rows 1, 5 and 9 all come from the same page.
    const LetterRow& page = kPages[row % 4];
    if (row < 4) return page;
    LetterRow out{};
    size_t half = row < 8 ? 0 : 9;
    for (size_t i = 0; i < 9; ++i)
        out[i] = out[i + 9] = page[half + i];
    return out;
}

void map_letters(std::string& text, const LetterRow& from, const LetterRow& to) {
    for (char& c : text) {
        // Each byte is mapped once, so a result byte is never mapped again even when it also
        // appears in `from`.
        auto b = static_cast<uint8_t>(c);
        // The first match wins. On the plain page both z's are 0x7A, so 0x7A always maps through
        // position 7.
        for (size_t i = 0; i < from.size(); ++i) {
            if (from[i] == b) {
                c = static_cast<char>(to[i]);
                break;
            }
        }
    }
}

}  // namespace

bool convert_polish_letters(std::string& text, unsigned from, unsigned to, unsigned mode) {
    if (from > 3 || to > 3 || mode > 4) return false;
    // Returning here for empty text keeps text[0] out of reach for modes 3 and 4.
    if (text.empty()) return true;
    // For example, to=1 with mode 2 uses row 9. Modes 0, 3 and 4 use row `to` as it stands.
    unsigned target = to + (mode == 1 ? 4 : mode == 2 ? 8 : 0);
    map_letters(text, letter_row(from), letter_row(target));
    if (mode == 1 || mode == 2) {
        for (char& c : text) {
            auto u = static_cast<unsigned char>(c);
            // Only bytes below 0x80 go through tolower or toupper; the mapping has already set the
            // case of the Polish letters.
            if (u < 0x80) c = static_cast<char>(mode == 1 ? std::tolower(u) : std::toupper(u));
        }
    } else if (mode == 3 || mode == 4) {
        std::string first(1, text[0]);
        // The first character is converted again from the target page to itself with mode 1 or 2,
        // which changes only its case.
        convert_polish_letters(first, to, to, mode == 3 ? 1 : 2);
        text[0] = first[0];
    }
    return true;
}

}  // namespace tx
