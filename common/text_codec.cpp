// SPDX-License-Identifier: MIT
#include "common/text_codec.h"

#include <QChar>
#include <array>

namespace tx::common {

namespace {

constexpr char16_t kNone = 0xFFFD;  // the five bytes that CP1250 leaves unassigned

// CP1250 bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, kNone,  0x201A, kNone,  0x201E, 0x2026, 0x2020, 0x2021,  // 80
    kNone,  0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kNone,  0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

char16_t cp1250_char(unsigned char byte) {
    // Bytes below 0x80 stand for themselves; the rest index the table from 0x80, so byte 0xA5
    // reads entry 0x25.
    return byte < 0x80 ? byte : kCp1250High[byte - 0x80];
}

bool is_cp1250_unassigned(unsigned char byte) {
    return byte >= 0x80 && kCp1250High[byte - 0x80] == kNone;
}

// Each byte's lower-case byte; built from the table so that the two cannot disagree.
const std::array<unsigned char, 256>& cp1250_fold_table() {
    // Built once, on first use. For each byte whose character has a different lower case, all 256
    // bytes are searched for the byte of that lower case. A byte whose lower case has no CP1250
    // byte keeps itself.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[b] = static_cast<unsigned char>(b);
            char16_t upper = cp1250_char(static_cast<unsigned char>(b));
            char32_t lower = QChar::toLower(char32_t{upper});
            if (lower == upper) continue;
            for (int l = 0; l < 256; ++l) {
                if (cp1250_char(static_cast<unsigned char>(l)) == lower) {
                    t[b] = static_cast<unsigned char>(l);
                    break;
                }
            }
        }
        return t;
    }();
    return table;
}

// The result of reading one sequence: a default value (length 0, not cut) means the bytes at that
// place are invalid.
struct Utf8Char {
    char32_t value = 0;
    size_t length = 0;  // 0: not a valid sequence at this place
    bool cut = false;   // the bytes end inside an otherwise valid sequence
};

// `i` must lie inside `s`. A lead byte 0x80 to 0xBF or 0xF8 to 0xFF is invalid. For example, C3 A9
// gives lead & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, with length 2.
Utf8Char read_utf8(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    size_t length;
    char32_t value, minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    for (size_t k = 1; k < length; ++k) {
        // Running out of bytes is tested before the continuation check. A sample that ends inside
        // a sequence is therefore reported as cut, not invalid.
        if (i + k >= s.size()) return {0, 0, true};
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // This rejects overlong forms (C0 80 yields 0, below the minimum 0x80), values beyond U+10FFFF
    // and UTF-16 surrogate values.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

size_t utf8_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// `out` needs room for utf8_length(c) bytes. Continuation bytes are filled from last to first, six
// bits each, and the lead byte takes what remains. For example, U+0107 gives out[1] = 0x80 | 0x07
// = 0x87, then c = 4 and out[0] = 0xC0 | 4 = 0xC4.
void write_utf8(char* out, char32_t c) {
    size_t n = utf8_length(c);
    if (n == 1) {
        out[0] = static_cast<char>(c);
        return;
    }
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = n - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(kLead[n] | c);
}

bool is_control(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

char16_t control_picture(char16_t c) {
    // Control c maps into the U+2400 block: 0x01 becomes U+2401, and DEL becomes U+2421.
    return c == 0x7F ? char16_t{0x2421} : static_cast<char16_t>(0x2400 + c);
}

QString decode_raw(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::utf8) {
        // The byte-order mark is stripped only for UTF-8. CP1250 and binary both decode byte by
        // byte below.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return decode_cp1250(bytes);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes, bool truncated) {
    for (size_t i = 0; i < bytes.size();) {
        Utf8Char c = read_utf8(bytes, i);
        // A cut can occur only at the very end, so the answer is whatever `truncated` allows.
        if (c.cut) return truncated;
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

Encoding detect_encoding(std::string_view sample, bool whole_file) {
    size_t odd = 0;
    for (char ch : sample) {
        auto b = static_cast<unsigned char>(ch);
        if (b == 0) return Encoding::binary;
        bool layout = b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v';
        // 0x1A ends a DOS text file and ESC starts printer sequences: both occur in text.
        bool text_control = layout || b == 0x1A || b == 0x1B;
        // `odd` counts suspect bytes: control bytes that do not occur in ordinary text, and DEL.
        if ((b < 0x20 && !text_control) || b == 0x7F) ++odd;
    }
    bool utf8 = is_valid_utf8(sample, !whole_file);
    if (!utf8) {
        for (char ch : sample)
            odd += is_cp1250_unassigned(static_cast<unsigned char>(ch));
    }
    // More than one odd byte in 32 means binary: a 65536-byte sample turns binary at 2049 odd
    // bytes. An empty sample is valid UTF-8, so it comes out as utf8.
    if (odd * 32 > sample.size()) return Encoding::binary;
    return utf8 ? Encoding::utf8 : Encoding::cp1250;
}

QString decode_cp1250(std::string_view bytes) {
    // Each CP1250 byte decodes to exactly one UTF-16 unit, so the loop writes every position of
    // the uninitialised string.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char ch : bytes)
        *out++ = QChar(cp1250_char(static_cast<unsigned char>(ch)));
    return text;
}

std::optional<std::string> encode_cp1250(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80) {
            bytes += static_cast<char>(u);
            continue;
        }
        size_t k = 0;
        // A linear search of the table. The kNone entries are skipped, so U+FFFD in the text finds
        // no byte and the whole text gives nullopt.
        while (k < kCp1250High.size() && (kCp1250High[k] != u || u == kNone))
            ++k;
        if (k == kCp1250High.size()) return std::nullopt;
        bytes += static_cast<char>(0x80 + k);
    }
    return bytes;
}

QString decode_text(std::string_view bytes, Encoding encoding) {
    QString raw = decode_raw(bytes, encoding);
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char16_t c = raw[i].unicode();
        // The LF of a CR LF pair is skipped, so the pair becomes one line feed; a lone CR also
        // becomes a line feed.
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == u'\n') ++i;
            text += u'\n';
        } else if (c == '\t' || c == '\n' || !is_control(c)) {
            text += QChar(c);
        } else {
            text += QChar(control_picture(c));
        }
    }
    return text;
}

QString decode_name(std::string_view bytes) {
    // Validity is tested over the whole name with no allowance for a cut sequence, so a name
    // ending mid-sequence decodes as CP1250.
    QString raw = decode_raw(bytes, is_valid_utf8(bytes) ? Encoding::utf8 : Encoding::cp1250);
    QString name;
    name.reserve(raw.size());
    for (QChar c : raw) {
        if (is_control(c.unicode())) {
            // For example, byte 0x0A becomes "\x0A": hexadecimal, upper case, padded to two
            // digits.
            name += QStringLiteral("\\x") +
                    QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            name += c;
        }
    }
    return name;
}

void fold_case(std::string& bytes, Encoding encoding) {
    // Raw pointers: this runs over every byte a search reads.
    char* p = bytes.data();
    char* const end = p + bytes.size();
    // CP1250 and binary fold one byte for one byte through the table, so the length cannot change.
    if (encoding != Encoding::utf8) {
        const unsigned char* table = cp1250_fold_table().data();
        for (; p != end; ++p)
            *p = static_cast<char>(table[static_cast<unsigned char>(*p)]);
        return;
    }
    while (p != end) {
        auto lead = static_cast<unsigned char>(*p);
        if (lead < 0x80) {
            // The unsigned subtraction wraps bytes below 'A' to large values, so one comparison
            // covers 'A' to 'Z' only.
            if (static_cast<unsigned>(lead - 'A') < 26u) *p = static_cast<char>(lead + 32);
            ++p;
            continue;
        }
        std::string_view rest(p, static_cast<size_t>(end - p));
        Utf8Char c = read_utf8(rest, 0);
        // An invalid or cut sequence is passed over one byte at a time and left unchanged.
        if (c.length == 0) {
            ++p;
            continue;
        }
        char32_t lower = QChar::toLower(c.value);
        // A lower case is written only when its encoding has the same length. A capital whose
        // lower case needs a different number of bytes stays as it is, keeping offsets aligned
        // with the file.
        if (lower != c.value && utf8_length(lower) == c.length) write_utf8(p, lower);
        p += c.length;
    }
}

}  // namespace tx::common
